#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine, only where
# something is missing. Runs apt as root, or through sudo.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libx11-dev libxtst-dev
  xvfb openbox x11-utils x11-xkb-utils
  clang libclang-rt-14-dev
)

# `tools/setup.sh windows`: also what cross-building the Windows programs and
# running them under wine need (tools/windows_build.sh).
if [ "${1:-}" = "windows" ]; then
  packages+=(
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
    binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
    wine wine64
  )
fi

# `tools/setup.sh bench`: also what tools/bench.sh needs: ImageMagick's
# `animate` as a yardstick for start-up and memory, jq to read the figures.
if [ "${1:-}" = "bench" ]; then
  packages+=(imagemagick jq)
fi

# `tools/setup.sh frames`: also what re-rendering the frames needs
# (tools/render_frames.sh): the ray tracer and ImageMagick's montage.
if [ "${1:-}" = "frames" ]; then
  packages+=(povray imagemagick)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
