#!/usr/bin/env bash
# Runs the start script (first argument) with no display and checks that it
# stops at once with a failure code (not a crash) and says why.
set -u
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM bash "$1" 2>&1)
code=$?
if [ "$code" -eq 0 ] || [ "$code" -ge 128 ]; then
  echo "expected a plain failure, got exit code $code: $out"
  exit 1
fi
if ! grep -q "needs a display" <<<"$out"; then
  echo "no word about the display: $out"
  exit 1
fi
