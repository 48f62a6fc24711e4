#!/usr/bin/env bash
# Sets everything up, builds Kadrel and runs every test: all of them on the
# optimised build, then the imaging kit and engine again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build --output-on-failure -j "$jobs"

bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKADREL_SANITIZE=address,undefined
ctest --test-dir build-asan -L 'kit|engine' --output-on-failure -j "$jobs"
