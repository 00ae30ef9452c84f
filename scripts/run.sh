#!/usr/bin/env bash
# Installs what is missing, builds the program (not the tests and benchmarks),
# and starts Lorvane on its embedded store.
set -euo pipefail
cd "$(dirname "$0")/.."

# Lorvane opens a window. Without a display Qt would abort the program, so say
# so plainly instead. QT_QPA_PLATFORM=offscreen runs it without a window.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Lorvane is a desktop program and needs a display, but none was found" >&2
  echo "(neither DISPLAY nor WAYLAND_DISPLAY is set). Start it from a desktop session," >&2
  echo "or over SSH with X forwarding (ssh -X)." >&2
  exit 1
fi

bash scripts/install-deps.sh
# The program, its application library data/app.so (with the fonts it ships)
# and the operator's tool; the plug-ins are built into the program.
BUILD_TARGETS="lorvane app lorvane-admin" bash scripts/build.sh
exec ./build/lorvane "$@"
