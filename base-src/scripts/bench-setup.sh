#!/usr/bin/env bash
# Installs the peers the benchmarks under bench/ measure Kadrel beside.
# Not needed to build, run or test Kadrel.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh libvips-tools graphicsmagick hyperfine libjpeg-turbo-progs imagemagick linux-perf
