#!/usr/bin/env bash
# Runs the program with the desktop's screen reader (Orca) on a private X
# display, D-Bus session and AT-SPI bus, speech going to speech-dispatcher's
# silent output, drives it by keys alone and checks what Orca says
# (orca_walk.py).
#   run_orca_walk.sh PROGRAM SEED_TOOL
# Exit 77 (skipped) when the machine lacks what the walk needs.
set -uo pipefail
PROGRAM="$1"
SEED="$2"
HERE="$(cd "$(dirname "$0")" && pwd)"
PYTHON=/usr/bin/python3
export PYTHONDONTWRITEBYTECODE=1

for tool in Xvfb dbus-launch /usr/libexec/at-spi-bus-launcher orca speech-dispatcher spd-say xdotool; do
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
show_logs() {
  for log in orca.out speech.log program.log; do
    [ -s "$WORK/$log" ] && { echo "---- $log"; tail -n 30 "$WORK/$log"; }
  done
}
cleanup() {
  stop_session
  rm -rf "$WORK"
}
trap cleanup EXIT

PASSWORD="Orca-$(head -c 9 /dev/urandom | od -An -tx1 | tr -d ' \n')"
if ! "$SEED" "$WORK/data" "$PASSWORD" >"$WORK/accounts"; then
  echo "The data folder could not be seeded."
  exit 1
fi
EMAIL="$(awk '$1 == "admin" { print $2 }' "$WORK/accounts")"

if ! start_session 1280x800x24; then
  exit 1
fi

# Orca, speech-dispatcher and the program keep their settings and sockets here.
export HOME="$WORK/home"
export XDG_CONFIG_HOME="$WORK/config"
export XDG_DATA_HOME="$WORK/share"
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# Speech that makes no sound: the dummy voice on ALSA's null device.
cp -r /etc/speech-dispatcher "$WORK/speechd"
sed -i -e 's/^#\? *DefaultModule .*/DefaultModule dummy/' \
  -e 's/^#AddModule "dummy"/AddModule "dummy"/' \
  -e 's/^# *AudioOutputMethod .*/AudioOutputMethod "alsa"/' \
  -e 's/^# *AudioALSADevice .*/AudioALSADevice "null"/' "$WORK/speechd/speechd.conf"
speech-dispatcher -s -C "$WORK/speechd" -t 0 >"$WORK/speech.log" 2>&1 &
PIDS+=($!)
spoke=1
for _ in $(seq 1 100); do
  if [ -S "$XDG_RUNTIME_DIR/speech-dispatcher/speechd.sock" ] && spd-say -w "ready" >/dev/null 2>&1; then
    spoke=0
    break
  fi
  sleep 0.1
done
if [ "$spoke" -ne 0 ]; then
  echo "speech-dispatcher did not answer:"; cat "$WORK/speech.log"
  find "$XDG_RUNTIME_DIR/speech-dispatcher" -name '*.log' -exec tail -n 20 {} \;
  exit 1
fi

"$PYTHON" "$HERE/orca_unbuffered.py" "$WORK/orca.log" >"$WORK/orca.out" 2>&1 &
ORCA_PID=$!
PIDS+=($ORCA_PID)
for _ in $(seq 1 300); do
  grep -q "SPEECH OUTPUT: 'Screen reader on.'" "$WORK/orca.log" 2>/dev/null && break
  sleep 0.1
done
if ! grep -q "SPEECH OUTPUT:" "$WORK/orca.log" 2>/dev/null; then
  echo "Orca did not start speaking."; show_logs
  exit 1
fi

export QT_QPA_PLATFORM=xcb
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export QT_ACCESSIBILITY=1
export NO_AT_BRIDGE=0
export LORVANE_DATA_DIR="$WORK/data"
"$PROGRAM" >"$WORK/program.log" 2>&1 &
APP_PID=$!
PIDS+=($APP_PID)

"$PYTHON" "$HERE/orca_walk.py" --pid "$APP_PID" --email "$EMAIL" --password "$PASSWORD" --orca-log "$WORK/orca.log" \
  --orca-pid "$ORCA_PID" --accounts "$WORK/accounts"
status=$?
if ! kill -0 "$APP_PID" 2>/dev/null; then
  wait "$APP_PID"
  echo "The program ended during the walk (exit status $?)."
  describe_display
  status=1
fi
if [ "$status" -ne 0 ]; then
  show_logs
  [ -n "${ORCA_WALK_KEEP:-}" ] && cp "$WORK/orca.log" "$ORCA_WALK_KEEP"
fi
exit $status
