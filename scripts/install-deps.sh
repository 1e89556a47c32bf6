#!/usr/bin/env bash
# Installs the Debian packages the build, the gallery, the tests and the benchmarks need.
# Does nothing when they are all present already.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang-format
  python3 python3-dev pybind11-dev python3-tk tk-dev
  python3-matplotlib python3-pyqt5 python3-numpy
  python3-pytest python3-pytest-xvfb python3-pytestqt xvfb xauth x11-utils
  googletest libgtest-dev clang libclang-rt-14-dev
  ffmpeg libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  libsdl2-dev libpulse-dev libx11-dev libxext-dev
  python3-av python3-pil python3-pil.imagetk
  python3-mypy dpkg-dev file lintian
  pulseaudio pulseaudio-utils
  python3-setuptools python3-wheel python3-build python3-venv
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
