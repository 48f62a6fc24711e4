#!/usr/bin/env bash
# Sets everything up, checks the sources' format, builds Kadrel and runs every
# test: all of them on the optimised build, then the imaging kit and engine
# again under AddressSanitizer and UndefinedBehaviorSanitizer, then the batch
# run's tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

# Nothing tracked reaches outside the repository.
bash scripts/check_self_contained.sh

# Every thread starts through the one function that turns a failed start into a failed action.
bash scripts/check_thread_starts.sh

# The sources stay as clang-format writes them.
find app core engine platform ui tests bench \( -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 clang-format --dry-run -Werror

bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build --output-on-failure -j "$jobs"

# GCC leaves float-to-integer casts out of "undefined"; they are asked for by name.
bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKADREL_SANITIZE=address,undefined,float-cast-overflow
ctest --test-dir build-asan -L 'kit|engine' --output-on-failure -j "$jobs"

# The batch run's threads under ThreadSanitizer: only the engine's test program
# is built, and only the batch and output-name tests run.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKADREL_SANITIZE=thread >/dev/null
cmake --build build-tsan --target test_engine
ctest --test-dir build-tsan -R '^(BatchRunTest|BatchWorkers|OutputPathTest)\.|/BatchFaultTest\.' --output-on-failure -j "$jobs"
