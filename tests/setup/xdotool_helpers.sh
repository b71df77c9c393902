# Sourced by the scripts that drive windows under Xvfb with xdotool. They set pid to the program they
# started (empty: a window of a program they did not start) and define fail; WINDOW_WAIT and END_WAIT
# are the tenths of seconds to wait for a window and for the program's end, FOCUS_PAUSE the seconds a
# focused window is given to take it.
WINDOW_WAIT=${WINDOW_WAIT:-150}
END_WAIT=${END_WAIT:-300}
FOCUS_PAUSE=${FOCUS_PAUSE:-0.2}

# The visible window with this title.
window() {
  for _ in $(seq 1 "$WINDOW_WAIT"); do
    wid=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -1)
    if [ -n "$wid" ]; then echo "$wid"; return 0; fi
    [ -z "$pid" ] || kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
focus() { xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"; sleep "$FOCUS_PAUSE"; }
# Waits for the program to end; its exit status.
finish() {
  for _ in $(seq 1 "$END_WAIT"); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid"; return $?; }
    sleep 0.1
  done
  fail "the program did not end"
}
