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
leak:libpulse
SUPP
# Reports go to files as well as to the terminal's stderr, which pytest may be capturing when a
# sanitizer halts the process.
reports="$PWD/$BUILD_DIR/sanitizer-reports"
rm -rf "$reports" && mkdir -p "$reports"
export ASAN_OPTIONS="detect_leaks=1:malloc_context_size=6:fast_unwind_on_malloc=1:detect_odr_violation=0:abort_on_error=0:halt_on_error=1:log_path=$reports/asan"
export LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"

# The tools the tests start (ffmpeg, ffprobe, a second X server, ...) run without the sanitizer
# runtime: they are not ours, and LeakSanitizer's exit check in a many-threaded program such as
# ffmpeg can crash its own tracer thread, which reads as a report.
plain_tools="$PWD/$BUILD_DIR/plain-tools"
rm -rf "$plain_tools" && mkdir -p "$plain_tools"
for tool in ffmpeg ffprobe unshare Xvfb ipcs pactl xdpyinfo cmake clang++ mpv; do
  real=$(command -v "$tool" || true)
  [ -n "$real" ] || continue
  printf '#!/bin/sh\nexec env -u LD_PRELOAD -u ASAN_OPTIONS -u LSAN_OPTIONS -u UBSAN_OPTIONS %s "$@"\n' \
    "$real" >"$plain_tools/$tool"
  chmod +x "$plain_tools/$tool"
done
export PATH="$plain_tools:$PATH"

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
# A report that is only LeakSanitizer's own tracer failing ("Tracer caught signal") says the leak
# check of that process could not run; it is shown apart and is not a finding. Any other report is.
tool_failures=()
findings=()
for report in "$reports"/*; do
  [ -e "$report" ] || continue
  if grep -q "^Tracer caught signal" "$report" &&
    ! grep -v -e "^Tracer caught signal" -e "LeakSanitizer has encountered a fatal error" \
      -e "==HINT: " -e "^[[:space:]]*$" "$report" | grep -q .; then
    tool_failures+=("$report")
  else
    findings+=("$report")
  fi
done
if [ ${#tool_failures[@]} -gt 0 ]; then
  echo "== sanitizer tool failures (no finding) =="
  cat "${tool_failures[@]}"
fi
if [ ${#findings[@]} -gt 0 ]; then
  echo "== sanitizer reports =="
  cat "${findings[@]}"
  status=1
fi
exit $status
