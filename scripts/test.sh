#!/usr/bin/env bash
# Builds everything, then runs the GoogleTest units (ctest) and the pytest suites on a real Tk
# (under Xvfb when there is no display) and a real QApplication; then the same again on the
# AddressSanitizer and UBSan build (scripts/test-sanitize.sh), unless KORVANE_SANITIZE_RUN=0.
# The display tests of the video run a second time on an X server without the shared-memory
# extension, where its pictures take the plain path. Arguments go to pytest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
status=0
(cd "$BUILD_DIR" && ctest --output-on-failure) || status=$?
KORVANE_PYTHON_DIR="$PWD/$BUILD_DIR/python" QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} \
  /usr/bin/python3 -m pytest "$@" || status=$?
echo "== the video's display tests on an X server without MIT-SHM =="
# Status 5: the arguments selected none of these tests.
xvfb-run -a -s "-screen 0 1280x900x24 -extension MIT-SHM" \
  env KORVANE_PRESENTATION=plain KORVANE_RERUN_FILES="test_video.py test_clip_player.py" \
  KORVANE_PYTHON_DIR="$PWD/$BUILD_DIR/python" QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} \
  /usr/bin/python3 -m pytest --no-xvfb "$@" \
  || { code=$?; [ $code -eq 5 ] || status=$code; }
if [ "${KORVANE_SANITIZE_RUN:-1}" != 0 ]; then
  echo "== the same suites on the sanitizer build =="
  BUILD_DIR=build-asan bash scripts/test-sanitize.sh "$@" || status=$?
fi
exit $status
