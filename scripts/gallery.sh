#!/usr/bin/env bash
# Builds everything and opens the gallery window. Without a display it runs under Xvfb for a few
# seconds and writes a screenshot instead. Arguments go to the gallery runner.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
export PYTHONPATH="$PWD/$BUILD_DIR/python${PYTHONPATH:+:$PYTHONPATH}"
if [ -n "${DISPLAY:-}" ]; then
  exec /usr/bin/python3 -m korvane.gallery "$@"
fi
shot="$PWD/$BUILD_DIR/gallery.png"
xvfb-run -a -s "-screen 0 1280x900x24" \
  /usr/bin/python3 -m korvane.gallery --seconds 3 --screenshot "$shot" "$@"
