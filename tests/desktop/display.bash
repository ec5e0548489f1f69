# Sourced by the desktop sessions of the tests (tests/desktop/session,
# tests/booted/desktop-session): an X server of the session's own with a
# window manager, and the end of what the session started.
#
# Sessions run one after another on the same machine, so each one waits at
# its end until what it started has gone: the next session's server must not
# meet one still shutting down on the display number it picks.

started=()
session_logs=$(mktemp -d)

# Ends what the session started (all it put in started), newest first, each
# within 10 s.
stop_started() {
  local index pid
  for ((index = ${#started[@]} - 1; index >= 0; index--)); do
    pid=${started[index]}
    kill "$pid" 2>/dev/null || continue
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  started=()
  rm -rf "$session_logs"
}

# Tells a failed start with what the program said.
report_start_failure() {
  echo "desktop-session: $1; its output:" >&2
  sed 's/^/  /' "$2" >&2
}

# Xvfb on a display it picks, told only once it accepts clients; exports DISPLAY.
start_display() {
  local display_out display
  exec {display_out}<> <(:)
  Xvfb -displayfd "$display_out" -screen 0 "$1" -nolisten tcp > "$session_logs/xvfb.log" 2>&1 &
  started+=($!)
  if ! read -r -t 60 display <&"$display_out"; then
    report_start_failure "the X server gave no display" "$session_logs/xvfb.log"
    return 1
  fi
  exec {display_out}>&-
  export DISPLAY=":$display"
}

# The window manager named (openbox unless named: openbox, or mutter, GNOME's,
# as an X11 window manager), up once it has told the root window who it is.
# A window manager that ends before that is started again, twice at the most.
start_window_manager() {
  local manager=${1:-openbox} attempt pid command
  case $manager in
    openbox) command=(openbox) ;;
    mutter) command=(mutter --x11 --sm-disable) ;;
    *) echo "desktop-session: no window manager $manager" >&2; return 1 ;;
  esac
  for attempt in 1 2 3; do
    "${command[@]}" > "$session_logs/$manager.log" 2>&1 &
    pid=$!
    started+=($pid)
    for _ in $(seq 1200); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q "window id" && return 0
      kill -0 "$pid" 2> /dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2> /dev/null; then
      report_start_failure "the window manager did not come up" "$session_logs/$manager.log"
      return 1
    fi
    report_start_failure "the window manager ended at its start (attempt $attempt)" "$session_logs/$manager.log"
  done
  return 1
}
