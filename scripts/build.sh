#!/usr/bin/env bash
# Installs what is missing, configures and builds everything into build/ (build/python is the
# importable tree). Extra arguments go to the configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
PYTHON=${PYTHON:-/usr/bin/python3}
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DPython_EXECUTABLE="$PYTHON" "$@" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
