#!/usr/bin/env bash
# Builds every plug-in and the video component with AddressSanitizer and UBSan into build-asan/,
# then runs the GoogleTest units and the whole pytest suite against that tree, the sanitizer
# runtime preloaded into /usr/bin/python3. Leak reports are limited to the project's own
# allocations: stacks are kept short and allocations made inside the interpreter and the
# toolkits are suppressed. The video's display tests run a second time on an X server without
# the shared-memory extension. Arguments go to pytest.
set -euo pipefail
cd "$(dirname "$0")/.."
export BUILD_DIR=${BUILD_DIR:-build-asan}
bash scripts/build.sh -DKORVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo

suppressions="$PWD/$BUILD_DIR/lsan.supp"
cat >"$suppressions" <<'SUPP'
leak:python3
leak:libpython
leak:libtcl
leak:libtk
leak:_tkinter
leak:libX
leak:libxcb
leak:libfontconfig
leak:libfreetype
leak:libQt5
leak:sip
leak:libglib
leak:libgobject
leak:libpng
leak:numpy
leak:matplotlib
leak:PIL
leak:libdbus
SUPP
# Reports go to files as well as to the terminal's stderr, which pytest may be capturing when a
# sanitizer halts the process.
reports="$PWD/$BUILD_DIR/sanitizer-reports"
rm -rf "$reports" && mkdir -p "$reports"
export ASAN_OPTIONS="detect_leaks=1:malloc_context_size=6:fast_unwind_on_malloc=1:detect_odr_violation=0:abort_on_error=0:halt_on_error=1:log_path=$reports/asan"
export LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"

status=0
(cd "$BUILD_DIR" && ctest --output-on-failure) || status=$?
# The X server is started here, outside the preload: only the interpreter and its children run
# with the sanitizer runtime.
preload="$(gcc -print-file-name=libasan.so):$(gcc -print-file-name=libubsan.so)"
xvfb-run -a -s "-screen 0 1280x900x24" \
  env LD_PRELOAD="$preload" \
  KORVANE_PYTHON_DIR="$PWD/$BUILD_DIR/python" QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} \
  /usr/bin/python3 -m pytest --no-xvfb "$@" || status=$?
echo "== the video's display tests on an X server without MIT-SHM =="
# Status 5: the arguments selected none of these tests.
xvfb-run -a -s "-screen 0 1280x900x24 -extension MIT-SHM" \
  env LD_PRELOAD="$preload" KORVANE_PRESENTATION=plain \
  KORVANE_RERUN_FILES="test_video.py test_clip_player.py" \
  KORVANE_PYTHON_DIR="$PWD/$BUILD_DIR/python" QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} \
  /usr/bin/python3 -m pytest --no-xvfb "$@" \
  || { code=$?; [ $code -eq 5 ] || status=$code; }
if compgen -G "$reports/*" >/dev/null; then
  echo "== sanitizer reports =="
  cat "$reports"/*
  status=1
fi
exit $status
