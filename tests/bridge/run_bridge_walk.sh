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
# shellcheck source=session.sh
. "$HERE/session.sh"
cleanup() {
  stop_session
  rm -rf "$WORK"
}
trap cleanup EXIT

PASSWORD="Bridge-$(head -c 9 /dev/urandom | od -An -tx1 | tr -d ' \n')"
if ! "$SEED" "$WORK/data" "$PASSWORD" >"$WORK/accounts"; then
  echo "The data folder could not be seeded."
  exit 1
fi

if ! start_session; then
  exit 1
fi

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
  describe_display
  status=1
fi
if [ "$status" -ne 0 ] && [ -n "${BRIDGE_WALK_SHOT:-}" ]; then
  import -window root "$BRIDGE_WALK_SHOT" 2>/dev/null || true
fi
exit $status
