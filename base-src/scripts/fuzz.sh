#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs one: fuzz.sh TARGET [SECONDS]
# Seeds come from tests/fuzz/corpus/NAME (NAME = TARGET without "fuzz_" or
# "fuzz_decode_");
# new inputs go to BUILD/corpus/NAME. BUILD is $FUZZ_BUILD_DIR, or build-fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."
target=$1
seconds=${2:-180}
build=${FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKADREL_FUZZ=ON -DKADREL_SANITIZE=address,undefined >/dev/null
cmake --build "$build" --target "$target"
name=${target#fuzz_}
name=${name#decode_}
mkdir -p "$build/corpus/$name"
seeds=()
[ -d "tests/fuzz/corpus/$name" ] && seeds+=("tests/fuzz/corpus/$name")
exec "$build/tests/$target" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=30 \
  "$build/corpus/$name" "${seeds[@]}"
