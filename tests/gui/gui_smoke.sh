#!/usr/bin/env bash
# The client as a new user meets it: a fresh home, a virtual screen with a window manager and a
# tray host, the real executable driven by xdotool. Fails on a crash, a non-zero exit, a wait
# that runs out, or any QML warning in the client's output. Screenshots of every step stay in
# the output folder.
#
# Usage: gui_smoke.sh <client executable> <output folder> [language]
set -uo pipefail

CLIENT=$1
OUT=$2
LANGUAGE=${3:-}
rm -rf "$OUT"
mkdir -p "$OUT/home" "$OUT/runtime"
chmod 700 "$OUT/runtime"
export HOME="$OUT/home" XDG_CONFIG_HOME="$OUT/home/.config" XDG_DATA_HOME="$OUT/home/.local/share"
export XDG_CACHE_HOME="$OUT/home/.cache" XDG_RUNTIME_DIR="$OUT/runtime"
export QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software
unset DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER
LOG="$OUT/client.log"
STEP=0
PIDS=()

cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
}
trap cleanup EXIT

fail() {
  echo "gui-smoke: FAILED: $*" >&2
  shot failure
  echo "--- last lines of the client's output:" >&2
  tail -n 40 "$LOG" >&2 2>/dev/null
  exit 1
}

shot() {
  STEP=$((STEP + 1))
  import -window root "$OUT/$(printf '%02d' "$STEP")-$1.png" 2>/dev/null
}

# Polls `command...` every 0.2 s for at most `seconds`; fails when it never succeeds or the
# client ended meanwhile.
wait_for() {
  local what=$1 seconds=$2
  shift 2
  local tries=$((seconds * 5))
  for ((i = 0; i < tries; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    if [ -n "${CLIENT_PID:-}" ] && ! kill -0 "$CLIENT_PID" 2>/dev/null; then
      fail "the client ended while waiting for $what"
    fi
    sleep 0.2
  done
  fail "no $what after ${seconds}s"
}

log_has() { grep -qF -- "$1" "$LOG"; }

# --- the desktop ---------------------------------------------------------------------------------
Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp 5>"$OUT/display" 2>"$OUT/xvfb.log" &
PIDS+=($!)
wait_for "virtual screen" 20 test -s "$OUT/display"
export DISPLAY=":$(cat "$OUT/display")"
openbox --sm-disable >"$OUT/openbox.log" 2>&1 &
PIDS+=($!)
wait_for "window manager" 20 xprop -root _NET_SUPPORTING_WM_CHECK
trayer --edge top --align right --widthtype request --height 32 --SetDockType true \
  --transparent false --tint 0x303030 >"$OUT/trayer.log" 2>&1 &
PIDS+=($!)
wait_for "tray host" 20 xdotool search --class trayer

# --- the client ----------------------------------------------------------------------------------
if [ -n "$LANGUAGE" ]; then  # a language chosen earlier
  mkdir -p "$XDG_DATA_HOME/VelmorinVPN/VelmorinVPN"
  printf '{\n  "preferences_version": 1,\n  "locale": "%s"\n}\n' "$LANGUAGE" \
    >"$XDG_DATA_HOME/VelmorinVPN/VelmorinVPN/preferences.json"
fi
"$CLIENT" >"$LOG" 2>&1 &
CLIENT_PID=$!
PIDS+=("$CLIENT_PID")

window() {
  local id
  id=$(xdotool search --onlyvisible --pid "$CLIENT_PID" --name VelmorinVPN 2>/dev/null | head -n 1)
  echo "${id:-none}"  # xwininfo asks for a click when given no id: never hand it an empty one
}
click_at() {  # x y inside the client's window
  xdotool mousemove --window "$(window)" "$1" "$2" click 1
}
key() { xdotool key --window "$(window)" "$@"; }
resize() {
  xdotool windowsize "$(window)" "$1" "$2"
  wait_for "window width $1" 10 bash -c "xwininfo -id $(window) | grep -q 'Width: $1\$'"
  sleep 0.5  # one frame after the new size
}

wait_for "the boot gate's window" 60 bash -c "xdotool search --onlyvisible --pid $CLIENT_PID --name VelmorinVPN | grep -q ."
shot boot-gate
# Polls until two screenshots 0.4 s apart are the same (the page has settled), at most `seconds`.
settle() {
  local seconds=${1:-20} before="$OUT/.settle-a.png" now="$OUT/.settle-b.png"
  import -window root "$before" 2>/dev/null
  for ((i = 0; i < seconds * 2; i++)); do
    sleep 0.4
    import -window root "$now" 2>/dev/null
    if [ "$(compare -metric AE "$before" "$now" null: 2>&1)" = "0" ]; then return 0; fi
    mv "$now" "$before"
  done
  return 0  # something keeps moving (an animation): go on, the checks below decide
}

# The number of colours in a strip of the window: a drawn rail has icons, an empty one a flat
# background and at most the selection pill.
colours_in() {  # x y width height
  local x y
  read -r x y < <(xwininfo -id "$(window)" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
  import -window root -crop "$3x$4+$((x + $1))+$((y + $2))" +repage "$OUT/.strip.png" 2>/dev/null
  convert "$OUT/.strip.png" -format %k info:
}
rail_drawn() {
  local colours
  colours=$(colours_in 0 80 72 300)
  [ "$colours" -ge 12 ] || fail "the rail draws no icons at width $1 ($colours colours)"
}

# Offline the internet check fails at once: the question screen.
wait_for "the no-internet question" 60 log_has "Internet check failed"
settle 3
shot boot-gate
# Skip (the first button of the question, the window at its start size 868 x 668; mirrored in
# right-to-left languages).
case "$LANGUAGE" in ar|fa|ur) click_at 532 441 ;; *) click_at 336 441 ;; esac
wait_for "the end of the start-up steps" 90 log_has "Bootstrap report"
settle 20
shot intro
# Start, centred below the two choices of the intro.
click_at 433 453
wait_for "the shell after the intro" 30 grep -qE '"intro_completed": *true' "$XDG_DATA_HOME/VelmorinVPN/VelmorinVPN/preferences.json"
settle 20
shot shell-868

# Connect while offline: the server list is empty, and the error dialog says so (its scrim
# darkens the rail) instead of nothing happening; Escape closes it.
crop_of() {  # x y width height out
  local x y
  read -r x y < <(xwininfo -id "$(window)" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
  import -window root -crop "$3x$4+$((x + $1))+$((y + $2))" +repage "$5" 2>/dev/null
}
crop_of 0 80 72 300 "$OUT/.rail-before.png"
click_at 562 375
wait_for "the empty server list's warning" 20 log_has "Server list is empty. Aborting connection."
settle 5
shot connect-offline
crop_of 0 80 72 300 "$OUT/.rail-dialog.png"
[ "$(compare -metric AE "$OUT/.rail-before.png" "$OUT/.rail-dialog.png" null: 2>&1)" != "0" ] ||
  fail "no dialog after connecting with an empty server list"
key Escape
settle 5

# The rail across resizes: collapsed at 700, drawer at 500, extended again at 900.
resize 700 668
settle 10
shot shell-700
rail_drawn 700
resize 500 668
settle 10
shot shell-500
resize 900 668
settle 10
shot shell-900
rail_drawn 900
resize 700 668
settle 10
rail_drawn 700

# A page opened by link: a second start hands the link to the running client and ends at once.
timeout 20 "$CLIENT" "velmorinvpn://settings/vpn-exceptions" >"$OUT/second-start.log" 2>&1
code=$?
[ "$code" -eq 0 ] || fail "the second start ended with exit code $code instead of handing its link over"
wait_for "the link's page" 20 log_has 'Parsed full path: "/settings/vpn-exceptions"'
settle 10
shot page-by-link
key Escape
settle 5

# The tray menu, then Quit from it.
read -r tx ty < <(xwininfo -id "$(xdotool search --class trayer | tail -n 1)" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
menus_before=$(xdotool search --onlyvisible --pid "$CLIENT_PID" "" 2>/dev/null | wc -l)
xdotool mousemove "$((tx + 12))" "$((ty + 14))" click 3
wait_for "the tray menu" 20 bash -c "[ \$(xdotool search --onlyvisible --pid $CLIENT_PID '' 2>/dev/null | wc -l) -gt $menus_before ]"
settle 5
shot tray-menu
xdotool key Up
sleep 0.3
xdotool key Return
for ((i = 0; i < 150; i++)); do
  kill -0 "$CLIENT_PID" 2>/dev/null || break
  sleep 0.2
done
kill -0 "$CLIENT_PID" 2>/dev/null && fail "the client still runs 30 s after Quit"
wait "$CLIENT_PID"
code=$?
CLIENT_PID=
[ "$code" -eq 0 ] || fail "the client ended with exit code $code after Quit"

# Nothing the QML engine complained about, nothing the allocator or a sanitizer reported.
if grep -nE '\.qml:[0-9]+|QML |malloc\(\)|double free|AddressSanitizer|runtime error:' "$LOG" >"$OUT/problems.txt"; then
  cat "$OUT/problems.txt" >&2
  fail "warnings in the client's output"
fi
echo "gui-smoke: passed; screenshots in $OUT"
