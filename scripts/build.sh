#!/usr/bin/env bash
# Configures and builds Lorvane into build/ (or the folder named by BUILD_DIR):
# every target, or only those named in BUILD_TARGETS (space-separated).
# Extra arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
JOBS="${JOBS:-$(nproc)}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# Paths inside the tree are hashed relative to it, so another clone of the
# repository reuses the same cache entries.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
started=$SECONDS
cmake -S . -B "$BUILD_DIR" -G Ninja "$@" >/dev/null
echo "Configured $BUILD_DIR in $((SECONDS - started)) s"
started=$SECONDS
targets=()
for target in ${BUILD_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$BUILD_DIR" -j "$JOBS" "${targets[@]}"
echo "Built $BUILD_DIR in $((SECONDS - started)) s"
