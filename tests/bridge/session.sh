# A private desktop session for driving the program as assistive technology
# does: an X display, a D-Bus session bus and the AT-SPI bus. Sourced by the
# walks, after they set WORK (a scratch folder) and PIDS (an array of
# processes to end on exit).
#   start_session   starts all three and exports DISPLAY and the bus address.

# Waits until the X server on display $1 answers a client, up to 30 s, or
# until process $2 (the server) has ended. The socket appearing is not
# enough: the server may not accept yet.
x_answers() {
  local display="$1" server="${2:-}"
  for _ in $(seq 1 300); do
    if x_answers_once "$display"; then
      return 0
    fi
    if [ -n "$server" ] && ! kill -0 "$server" 2>/dev/null; then
      return 1
    fi
    sleep 0.1
  done
  return 1
}

# Both ways a client reaches display $1 answer: the socket in the abstract
# namespace, which the X library tries first, and the one in /tmp/.X11-unix.
x_answers_once() {
  [ -S "/tmp/.X11-unix/X$1" ] && /usr/bin/python3 - "$1" <<'PY' 2>/dev/null
import socket, struct, sys
for address in (f"\0/tmp/.X11-unix/X{sys.argv[1]}", f"/tmp/.X11-unix/X{sys.argv[1]}"):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(2)
    s.connect(address)
    # The connection set-up of the X protocol, without authorisation: a server
    # that is up answers with a reply whose first byte says whether it accepts.
    s.sendall(struct.pack("<cxHHHHxx", b"l", 11, 0, 0, 0))
    reply = s.recv(8)
    s.close()
    if not reply or reply[0] != 1:
        sys.exit(1)
PY
}

start_session() {
  # A display number of its own, far from the low ones that servers asking
  # for the first free number try (-displayfd), so that no other walk's
  # server starting at the same moment takes over one of its sockets. A
  # server given a number takes the number's lock before its sockets and
  # ends at once where another holds it: the next number is tried.
  local size="${1:-1280x800x24}"
  local number=$((200 + RANDOM % 600)) xvfb=""
  for attempt in $(seq 1 20); do
    Xvfb ":$number" -screen 0 "$size" -nolisten tcp -ac >"$WORK/xvfb.log" 2>&1 &
    xvfb=$!
    if x_answers "$number" "$xvfb" && kill -0 "$xvfb" 2>/dev/null; then
      break
    fi
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
    xvfb=""
    number=$((number + 1 + RANDOM % 50))
  done
  if [ -z "$xvfb" ]; then
    echo "Xvfb found no display of its own in 20 tries. The last one's log:"; cat "$WORK/xvfb.log"
    return 1
  fi
  XVFB_PID=$xvfb
  PIDS+=($xvfb)
  export DISPLAY=":$number"
  eval "$(dbus-launch --sh-syntax)"
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$WORK/atspi.log" 2>&1 &
  PIDS+=($!)
  # The registry answers the program's key events, which a screen reader
  # listens to; the bus starts it on demand, but late for the first keys.
  if [ -x /usr/libexec/at-spi2-registryd ]; then
    /usr/libexec/at-spi2-registryd >>"$WORK/atspi.log" 2>&1 &
    PIDS+=($!)
  fi
  # Readers ask the desktop's settings whether assistive technology is on.
  gsettings set org.gnome.desktop.interface toolkit-accessibility true 2>/dev/null || true
  return 0
}

# What became of the X server, for a walk whose program could not use it.
describe_display() {
  if kill -0 "${XVFB_PID:-0}" 2>/dev/null; then
    echo "The X server on $DISPLAY still runs."
  else
    echo "The X server on $DISPLAY has ended."
  fi
  if x_answers_once "${DISPLAY#:}"; then
    echo "Its display answers a client now."
  else
    echo "Its display does not answer a client now."
  fi
  echo "Its log:"
  tail -n 20 "$WORK/xvfb.log"
}

stop_session() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  [ -n "${DBUS_SESSION_BUS_PID:-}" ] && kill "$DBUS_SESSION_BUS_PID" 2>/dev/null
  return 0
}
