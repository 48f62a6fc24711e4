#!/usr/bin/env bash
# Installs every Debian package Kadrel builds, runs and is tested with, and
# the further packages named as arguments.
# Idempotent: packages already present are left alone.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config clang-format
  # UI and text
  qt6-base-dev qt6-svg-dev libgl-dev fonts-liberation2 fonts-dejavu-core
  # the words of Qt's own dialogs (folder, font and colour choosers) in German and Russian
  qt6-translations-l10n
  # codecs and metadata
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libtiff-dev libgif-dev libimagequant-dev
  libopenjp2-7-dev libraw-dev libmng-dev libwmf-dev libexiv2-dev
  # libwmf draws text with the URW Type 1 fonts: without them it loads no WMF at all
  fonts-urw-base35
  # tests: GoogleTest, clang for the fuzzers, independent readers
  googletest libgtest-dev clang libclang-rt-14-dev imagemagick libjpeg-turbo-progs exiv2
  # the window tests: a private X server, a window manager, and xprop to read window properties
  xvfb openbox x11-utils
  # the installed desktop entry is checked
  desktop-file-utils
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The stand-in convert some images ship in /usr/local/bin hides ImageMagick's.
[ -x /usr/bin/convert ] || missing+=(imagemagick)

[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
