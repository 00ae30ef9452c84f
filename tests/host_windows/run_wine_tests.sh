#!/usr/bin/env bash
# Cross-builds the Windows host with mingw-w64 and runs it under Wine, on a
# virtual X display, against the stub engine (stub_engine.cpp), which reports
# what the host did. One Wine prefix, made once, serves every case.
#   tests/host_windows/run_wine_tests.sh [build folder, default build-windows]
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD="${1:-build-windows}"
JOBS="${JOBS:-$(nproc)}"
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64
[ -x "$WINE" ] || WINE=$(command -v wine64 || command -v wine)
[ -x "$WINESERVER" ] || WINESERVER=$(command -v wineserver)

cmake -S host/windows -B "$BUILD" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$BUILD" -j "$JOBS"

WORK=$(mktemp -d)
XVFB_PID=""
cleanup() {
  WINEPREFIX="$WORK/prefix" "$WINESERVER" -k 2>/dev/null || true
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

APP="$WORK/app"
mkdir -p "$APP/data"
cp "$BUILD"/*.exe "$BUILD"/*.dll "$APP/"

# Large enough for 1280 by 720 at 150% with its frame.
exec 3> "$WORK/display"
Xvfb -displayfd 3 -screen 0 2560x1600x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
exec 3>&-
for _ in $(seq 50); do [ -s "$WORK/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$WORK/display")"

export WINEPREFIX="$WORK/prefix" WINEDEBUG=-all
# No Mono or Gecko prompts; dwmapi from the program's folder records the title bar.
export WINEDLLOVERRIDES="mscoree,mshtml=;dwmapi=n,b"
"$WINE" wineboot -i >/dev/null 2>&1

REPORT="$WORK/report.txt"
export LORVANE_STUB_REPORT="Z:${REPORT}"
failures=0

fail() {
  echo "FAIL [$CASE]: $*"
  failures=$((failures + 1))
  if [ "$SHOWN" != "$CASE" ]; then
    SHOWN=$CASE
    echo "--- what the stub engine saw:"; cat "$REPORT"
    echo "--- program output:"; tail -20 "$WORK/output.txt"
    echo "---"
  fi
}
SHOWN=""

# run CASE EXPECTED_CODE [VAR=VALUE ...] -- PROGRAM ARGS...
run() {
  CASE=$1
  local expected=$2
  shift 2
  local vars=()
  while [ "$1" != "--" ]; do vars+=("$1"); shift; done
  shift
  rm -f "$REPORT"
  local code=0
  env "${vars[@]}" timeout 60 "$WINE" "$@" >"$WORK/output.txt" 2>&1 || code=$?
  touch "$REPORT"
  [ "$code" = "$expected" ] || fail "exit code $code, expected $expected"
}

has() { grep -qxF "$1" "$REPORT" || fail "missing '$1'"; }
lacks() { ! grep -q "$1" "$REPORT" || fail "unexpected '$(grep "$1" "$REPORT" | head -1)'"; }

registry() {
  "$WINE" reg "$@" /f >/dev/null 2>&1
}
set_dpi() {
  registry add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1"
}
THEME_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize'

# A normal start and close at 96 DPI, without arguments, theme value unset.
set_dpi 96
registry delete "$THEME_KEY" /v AppsUseLightTheme || true
run "start and close" 0 LORVANE_STUB_CLOSE=1 -- "$APP/lorvane.exe"
has "arguments 0"
# Resources: the icon, the manifest's per-monitor DPI awareness (2), the version block.
has "icon-101 1"
has "dpi-awareness 2"
has "version FileVersion 1.4.2+16"
has "version ProductVersion 1.4.2+16"
has "version ProductName Lorvane"
has "version InternalName Lorvane"
has "version FileDescription Lorvane — School Management System"
has "version OriginalFilename lorvane.exe"
has "version CompanyName Brackwell GH"
has "entry default"
grep -qx 'library .*\\data\\app\.so' "$REPORT" || fail "application library not in data"
[ "$(grep '^plugin ' "$REPORT" | cut -d' ' -f2 | paste -sd,)" = \
  "cloud_database,connectivity,file_selector,auth,cloud_core,storage,printing,sharing,url_launcher" ] \
  || fail "plug-in order: $(grep '^plugin ' "$REPORT" | cut -d' ' -f2 | paste -sd,)"
has "first-frame visible-before 0"
has "first-frame visible-after 1"
has "focus-on-view 1"
has "first-frame window 10 10 1280 720"
has "first-frame view-fills-client 1"
has "resized view-fills-client 1"
has "maximised view-fills-client 1"
has "restored view-fills-client 1"
has "dpi-changed window 40 30 1000 600"
has "dpi-changed view-fills-client 1"
has "fonts reloaded"
has "released"
lacks "window-attribute"
[ "$(tail -1 "$REPORT")" = "released" ] || fail "engine not released last"

# Arguments in UTF-8, positions kept; one holding a lone surrogate arrives as "".
run "arguments" 0 LORVANE_STUB_CLOSE=1 -- "$APP/launcher.exe" 'Z:'"${APP//\//\\}"'\lorvane.exe' \
  "café" "{lone-surrogate}" "Ɛ𝄞" "--term=2"
has "arguments 4"
[ "$(grep '^argument ' "$REPORT" | cut -d' ' -f2 | paste -sd,)" = "636166c3a9,-,c690f09d849e,2d2d7465726d3d32" ] \
  || fail "arguments: $(grep '^argument ' "$REPORT" | cut -d' ' -f2 | paste -sd,)"

# The engine refuses to start: exit 1, the window never shown.
run "engine refuses" 1 LORVANE_STUB_ENGINE=refuse LORVANE_STUB_CLOSE=1 -- "$APP/lorvane.exe"
has "engine refused"
lacks "first-frame"
has "released"

# Position and size follow the DPI; the title bar follows AppsUseLightTheme
# at the start and again when the setting changes while the program runs
# (attribute 20 is the dark-mode flag: 1 dark, 0 light; unreadable: untouched).
#   dpi theme switched-to x y w h dark-flags
for row in "120 1 0 12 12 1600 900 0,1" "144 0 1 15 15 1920 1080 1,0" "96 text - 10 10 1280 720 -"; do
  read -r dpi theme switch x y w h dark <<< "$row"
  set_dpi "$dpi"
  if [ "$theme" = text ]; then
    registry add "$THEME_KEY" /v AppsUseLightTheme /t REG_SZ /d 0
  else
    registry add "$THEME_KEY" /v AppsUseLightTheme /t REG_DWORD /d "$theme"
  fi
  switching=()
  if [ "$switch" != - ]; then switching=(LORVANE_STUB_SWITCH_THEME_TO="$switch"); fi
  run "dpi $dpi, theme $theme" 0 LORVANE_STUB_CLOSE=1 "${switching[@]}" -- "$APP/lorvane.exe"
  has "dpi $dpi"
  has "first-frame window $x $y $w $h"
  has "first-frame view-fills-client 1"
  if [ "$dark" = - ]; then
    lacks "window-attribute"
  else
    flags=$(grep '^window-attribute 20 4 ' "$REPORT" | cut -d' ' -f4 | paste -sd,)
    [ "$flags" = "$dark" ] || fail "dark-mode flags '$flags', expected '$dark'"
  fi
  has "first-frame visible-before 0"
done

if [ "$failures" -ne 0 ]; then
  echo "Windows host under Wine: $failures failure(s)"
  exit 1
fi
echo "Windows host under Wine: all cases passed"
