#!/usr/bin/env bash
# Installs the peers the benchmarks under bench/ measure Kadrel beside.
# Not needed to build, run or test Kadrel.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
packages=(libvips-tools graphicsmagick hyperfine libjpeg-turbo-progs imagemagick linux-perf)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
