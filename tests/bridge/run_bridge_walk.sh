#!/usr/bin/env bash
# Runs the program under a private X display with a D-Bus session and the
# AT-SPI bus, on a fresh data folder seeded with a school and one account per
# role, and walks every portal through the bridge (bridge_walk.py).
#   run_bridge_walk.sh PROGRAM SEED_TOOL
# Exit 77 (skipped) when the machine lacks what the bridge needs.
set -uo pipefail
PROGRAM="$1"
SEED="$2"
HERE="$(cd "$(dirname "$0")" && pwd)"
PYTHON=/usr/bin/python3
export PYTHONDONTWRITEBYTECODE=1

for tool in Xvfb dbus-launch /usr/libexec/at-spi-bus-launcher; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is missing (scripts/install-deps.sh installs it)"
    exit 77
  fi
done
if ! "$PYTHON" -c 'import pyatspi' 2>/dev/null; then
  echo "SKIPPED: python3-pyatspi is missing (scripts/install-deps.sh installs it)"
  exit 77
fi

WORK="$(mktemp -d)"
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  [ -n "${DBUS_SESSION_BUS_PID:-}" ] && kill "$DBUS_SESSION_BUS_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

PASSWORD="Bridge-$(head -c 9 /dev/urandom | od -An -tx1 | tr -d ' \n')"
if ! "$SEED" "$WORK/data" "$PASSWORD" >"$WORK/accounts"; then
  echo "The data folder could not be seeded."
  exit 1
fi

# A display number nobody holds: Xvfb says which one it took.
exec 5>"$WORK/display"
Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 1 600); do [ -s "$WORK/display" ] && break; sleep 0.1; done
exec 5>&-
if [ ! -s "$WORK/display" ]; then
  echo "Xvfb did not start:"; cat "$WORK/xvfb.log"
  exit 1
fi
DISPLAY_NUMBER="$(head -n1 "$WORK/display")"
for _ in $(seq 1 600); do [ -S "/tmp/.X11-unix/X$DISPLAY_NUMBER" ] && break; sleep 0.1; done
if ! kill -0 "${PIDS[0]}" 2>/dev/null; then
  echo "Xvfb ended as it started:"; cat "$WORK/xvfb.log"
  exit 1
fi
export DISPLAY=":$DISPLAY_NUMBER"
eval "$(dbus-launch --sh-syntax)"
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$WORK/atspi.log" 2>&1 &
PIDS+=($!)

export QT_QPA_PLATFORM=xcb
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export QT_ACCESSIBILITY=1
export NO_AT_BRIDGE=0
export LORVANE_DATA_DIR="$WORK/data"
export XDG_CONFIG_HOME="$WORK/config"
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

"$PROGRAM" >"$WORK/program.log" 2>&1 &
APP_PID=$!
PIDS+=($APP_PID)

# BRIDGE_WALK_ROLES (e.g. "teacher,parent") walks only those roles.
"$PYTHON" "$HERE/bridge_walk.py" --pid "$APP_PID" --accounts "$WORK/accounts" --password "$PASSWORD" \
  --roles "${BRIDGE_WALK_ROLES:-}"
status=$?
if ! kill -0 "$APP_PID" 2>/dev/null; then
  wait "$APP_PID"
  echo "The program ended during the walk (exit status $?). Its output:"
  tail -n 40 "$WORK/program.log"
  status=1
fi
if [ "$status" -ne 0 ] && [ -n "${BRIDGE_WALK_SHOT:-}" ]; then
  import -window root "$BRIDGE_WALK_SHOT" 2>/dev/null || true
fi
exit $status
