#!/usr/bin/env bash
# Drives the test form in real windows under Xvfb: the buttons, Enter, Escape, a close request that
# the form refuses, and the one-shot timer; keeps a screenshot in the output folder.
# Usage: fltk_xvfb.sh <ui_demo> <output folder>. Exits 77 (skipped) when xvfb-run is missing.
set -u
demo=$1
out=$2

if [ -z "${PCK_IN_XVFB:-}" ]; then
  if ! command -v xvfb-run >/dev/null; then
    echo "xvfb-run is not installed: skipped"
    exit 77
  fi
  for tool in xdotool import; do
    command -v $tool >/dev/null || { echo "$tool is missing (scripts/deps installs it)"; exit 1; }
  done
  # Other test runs may start their own server at the same moment: begin the search for a free
  # display number somewhere else than everybody's default.
  exec xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1024x768x24" env PCK_IN_XVFB=1 bash "$0" "$@"
fi

# In a sanitizer build, the font library's process-long caches are not the program's leaks.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
log=$out/ui_demo.log
shot=$out/ui_fltk_screenshot.png
rm -f "$log" "$shot"
"$demo" fltk 5 >"$log" 2>&1 &
pid=$!

fail() {
  echo "FAILED: $*"
  echo "--- demo output:"
  cat "$log"
  kill "$pid" 2>/dev/null
  exit 1
}

# Waits up to 15 s for a line in the demo's output.
wait_line() {
  for _ in $(seq 1 150); do
    grep -qx -- "$1" "$log" && return 0
    kill -0 "$pid" 2>/dev/null || { grep -qx -- "$1" "$log" && return 0; fail "the demo ended before \"$1\""; }
    sleep 0.1
  done
  fail "no \"$1\""
}

# The visible window with this title.
window() {
  for _ in $(seq 1 150); do
    wid=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -1)
    if [ -n "$wid" ]; then echo "$wid"; return 0; fi
    sleep 0.1
  done
  return 1
}

focus() { timeout 5 xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"; sleep 0.2; }
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }

# The test form's buttons (window coordinates): Count, OK, Cancel.
count_x=45 ok_x=205 cancel_x=290 buttons_y=148

# The backdrop covers the screen without a window manager's help.
wait_line "resized 1024x768"
window frmBackdrop >/dev/null || fail "no backdrop window"

# Round 1: the OK button, after the timer; the screenshot shows the form as it then is.
wait_line "tick 1"
wid=$(window "UI Test Form") || fail "no window \"UI Test Form\""
sleep 0.3
timeout 30 import -window root "$shot" || fail "no screenshot"
# The backdrop's painting: its first band at the top, its last at the bottom.
top=$(convert "$shot" -format '%[pixel:p{600,5}]' info:)
bottom=$(convert "$shot" -format '%[pixel:p{600,760}]' info:)
[ "$top" = "srgb(0,0,200)" ] || fail "the backdrop's top is $top"
[ "$bottom" = "srgb(0,0,0)" ] || fail "the backdrop's bottom is $bottom"
click "$wid" $ok_x $buttons_y
wait_line "round 1 result=1 ticks=1 refusals=0 counts=0 name="

# Round 2: Enter presses the default button.
wait_line "tick 2"
wid=$(window "UI Test Form") || fail "no window in round 2"
focus "$wid"
xdotool key Return
wait_line "round 2 result=1 ticks=1 refusals=0 counts=0 name="

# Round 3: Escape presses the cancel button.
wait_line "tick 3"
wid=$(window "UI Test Form") || fail "no window in round 3"
focus "$wid"
xdotool key Escape
wait_line "round 3 result=2 ticks=1 refusals=0 counts=0 name="

# Round 4: the close query refuses while the name is "locked": Enter and a close request (Alt+F4)
# are refused and the form stays; with another name the Cancel button closes it.
wait_line "tick 4"
wid=$(window "UI Test Form") || fail "no window in round 4"
focus "$wid"
xdotool type --delay 20 locked
xdotool key Return
wait_line "refused 1"
xdotool key alt+F4
wait_line "refused 2"
xdotool key BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace
xdotool type --delay 20 fine
click "$wid" $cancel_x $buttons_y
wait_line "round 4 result=2 ticks=1 refusals=2 counts=0 name=fine"

# Round 5: a button without modal result leaves the form open.
wait_line "tick 5"
wid=$(window "UI Test Form") || fail "no window in round 5"
click "$wid" $count_x $buttons_y
wait_line "count 1"
click "$wid" $count_x $buttons_y
wait_line "count 2"
click "$wid" $ok_x $buttons_y
wait_line "round 5 result=1 ticks=1 refusals=0 counts=2 name="

# The confirmation dialog: Enter is Yes, Escape is No.
wid=$(window "Confirm") || fail "no window \"Confirm\""
focus "$wid"
xdotool key Return
wait_line "message result=6"
sleep 0.3
wid=$(window "Confirm") || fail "no second \"Confirm\""
focus "$wid"
xdotool key Escape
wait_line "message result=7"

wait "$pid" || fail "the demo exited with status $?"
echo "fltk backend driven through buttons, Enter, Escape, a refused close and the timer; screenshot: $shot"
exit 0
