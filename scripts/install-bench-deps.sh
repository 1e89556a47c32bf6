#!/usr/bin/env bash
# Installs the Debian packages that only the benchmarks need (the tests never use them): a sound
# server with its recording client, for measuring audio/video sync as it reaches the device, and
# a native player (its software X11 output) to measure the video against.
# Does nothing when they are all present already.
set -euo pipefail

packages=(
  pulseaudio pulseaudio-utils mpv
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
