#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless.
#   scripts/test.sh             the whole suite
#   scripts/test.sh --sanitize  the platform and core tests under ASan and UBSan
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
JOBS="${JOBS:-$(nproc)}"

if [ "${1:-}" = "--sanitize" ]; then
  export BUILD_DIR=build-sanitize
  # QT_NO_DEBUG: Qt 6.4's debug headers assert when a continuation's context is
  # destroyed before its future finishes (a shutdown with work in flight), where
  # its release build, which the program uses, drops the continuation.
  bash scripts/build.sh -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-DQT_NO_DEBUG \
    -DLORVANE_SANITIZE=ON -DLORVANE_CORE_ONLY=ON -DLORVANE_BENCHMARKS=OFF
  export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  ctest --test-dir build-sanitize --output-on-failure -j "$JOBS"
else
  export BUILD_DIR=build
  bash scripts/build.sh
  ctest --test-dir build --output-on-failure -j "$JOBS"
  JOBS="$JOBS" bash tests/host_windows/run_wine_tests.sh build-windows
fi
