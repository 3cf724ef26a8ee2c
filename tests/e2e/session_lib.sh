# Shared by the window session scripts (sourced): a virtual X server of the session's own, the viewer
# started in it with its window found, pixels of fresh screenshots, pointer moves, and waits for what
# the viewer shows or writes. Results are printed as key=value lines that the tests read.
#
# Nothing here waits a fixed time: every wait polls for the condition it needs, up to a deadline that
# a loaded machine does not reach, and a missed deadline prints error= with what was seen last.

# Deadline of every wait, in seconds: far beyond what a step takes, even on a machine loaded with
# parallel sessions whose software renderers compile their shaders at start.
WAIT_SECONDS=${WAIT_SECONDS:-60}

# poll PROBE ARGS...: runs PROBE until it succeeds or WAIT_SECONDS pass, or until it ends with 2 (it
# never will); what its last run printed is in $seen. The pause between runs only spaces the probes.
poll() {
  local deadline=$((${EPOCHREALTIME/./} + WAIT_SECONDS * 1000000))
  while :; do
    seen=$("$@") && return 0
    [ $? -eq 2 ] && return 1
    [ "${EPOCHREALTIME/./}" -ge "$deadline" ] && return 1
    sleep 0.05
  done
}

# await WHAT PROBE ARGS...: poll; a missed deadline ends the session.
await() {
  local what=$1
  shift
  poll "$@" && return 0
  missed "$what"
}

# missed WHAT: reports a wait that ran out, stops the viewer and ends the session.
missed() {
  echo "error=waited ${WAIT_SECONDS} s for $1; saw: $seen"
  [ -n "${pid:-}" ] && kill -KILL "$pid" 2>/dev/null
  exit 0
}

# start_display: a server that picks a free display itself (-displayfd), so parallel sessions never
# collide; it is stopped when the script exits. A server that cannot be reached (seen about once in a
# hundred sessions run side by side, when it took the number of one still shutting down) is replaced.
start_display() {
  local attempt
  for attempt in 1 2 3; do
    rm -f display.txt
    Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>display.txt 2>/dev/null &
    xvfb=$!
    trap 'kill "$xvfb" 2>/dev/null' EXIT
    await "the virtual X server's display number" file_has display.txt
    export DISPLAY=":$(head -n1 display.txt)"
    xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
  done
  echo "error=none of three virtual X servers could be reached"
  exit 0
}

# The light style's menu bar, drawn in every frame.
MENU_BAR_COLOUR=DBDBDB

# drawn_window: the visible viewer window whose menu bar has been drawn; prints its id. SDL may
# replace its first window when the renderer is created: only the final one is ever drawn in.
drawn_window() {
  local found
  found=$(xdotool search --onlyvisible --name '^(KorvidPDF|quillon$)' 2>/dev/null | tail -n1)
  if [ -z "$found" ]; then
    kill -0 "$pid" 2>/dev/null && { echo "no window yet, the viewer running"; return 1; }
    echo "no window, the viewer ended"
    return 2
  fi
  eval "$(xdotool getwindowgeometry --shell "$found" 2>/dev/null)" || return 1
  local bar
  bar=$(pixel 5 5)
  echo "$found"
  [ "$bar" = "$MENU_BAR_COLOUR" ] || { echo "window $found with $bar at its top left"; return 1; }
}

# start_viewer ARGS...: runs the viewer in the background ($pid) and waits for its first frame in its
# window ($wid, with its geometry in $X $Y $WIDTH $HEIGHT).
# A viewer that could not connect to the server, which a server loaded by many sessions side by side
# refuses about once in a hundred starts, is started again.
start_viewer() {
  local attempt
  for attempt in 1 2 3; do
    "$binary" "$@" >stdout.txt 2>stderr.txt &
    pid=$!
    X=0 Y=0
    poll drawn_window && break
    kill -0 "$pid" 2>/dev/null || ! grep -q "cannot start the video subsystem" stderr.txt ||
      [ "$attempt" -eq 3 ] || continue
    missed "the viewer's first frame"
  done
  wid=$(head -n1 <<<"$seen")
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  xdotool windowfocus --sync "$wid" 2>/dev/null
}

# pixel X Y: hex RGB of a fresh screenshot at a window point.
pixel() {
  import -window root shot.png 2>/dev/null
  convert shot.png -format "%[hex:u.p{$(($1 + X)),$(($2 + Y))}]" info:
}

# pixel_is X Y PATTERN: prints the pixel; succeeds when it matches the extended regular expression.
pixel_is() {
  local value
  value=$(pixel "$1" "$2")
  echo "$value"
  [[ "$value" =~ ^($3)$ ]]
}

# expect NAME X Y PATTERN: prints NAME=<pixel> once the pixel matches, or the last value read when it
# never does (the test then shows the wrong view).
expect() {
  poll pixel_is "$2" "$3" "$4"
  echo "$1=$seen"
}

# await_pixel WHAT X Y PATTERN: waits for a pixel that shows a step of the scenario has happened.
await_pixel() { await "$1 (pixel $2,$3 matching $4)" pixel_is "$2" "$3" "$4"; }

# file_has FILE: succeeds when FILE exists and is not empty.
file_has() {
  [ -s "$1" ] && return 0
  echo "no $1 (folder: $(ls | tr '\n' ' '))"
  return 1
}

# file_gone FILE: succeeds once FILE no longer exists.
file_gone() {
  [ -e "$1" ] || return 0
  echo "$1 still there, holding: $(head -c 200 "$1")"
  return 1
}

# log_has PATTERN: succeeds once quillon.log holds a line matching the extended regular expression.
log_has() {
  grep -Eq -- "$1" quillon.log 2>/dev/null && return 0
  echo "last log lines: $(tail -n3 quillon.log 2>/dev/null | tr '\n' '|')"
  return 1
}

# The context menu: its background, white at 98 % over the page (every channel FA or more, not all
# FF), and a point inside it beside its items, relative to the click.
MENU_COLOUR='F[A-E]F[A-F]F[A-F]|F[A-F]F[A-E]F[A-F]|F[A-F]F[A-F]F[A-E]'
MENU_INSIDE=4

# menu_open X Y: waits for the context menu opened by a click at window point X Y.
menu_open() { await_pixel "the context menu" $(($1 + MENU_INSIDE)) $(($2 + MENU_INSIDE)) "$MENU_COLOUR"; }

# menu_closed X Y: waits until the context menu opened at X Y is gone.
menu_closed() {
  await "the context menu to close (pixel $(($1 + MENU_INSIDE)),$(($2 + MENU_INSIDE)))" \
    not pixel_is $(($1 + MENU_INSIDE)) $(($2 + MENU_INSIDE)) "$MENU_COLOUR"
}

# not PROBE ARGS...: the probe's opposite, printing what it saw.
not() { ! "$@"; }

# pointer_to X Y: moves the pointer to a window point; the relative nudge makes the interface
# library, which reads the global pointer position, see it. --sync returns once the server has moved
# it (waited for on the relative moves: an absolute move to where the pointer is would never end),
# so every later click and key arrives after the moves.
pointer_to() {
  xdotool mousemove --window "$wid" "$1" "$2"
  xdotool mousemove_relative --sync -- 1 0
  xdotool mousemove_relative --sync -- -1 0
}

# viewer_stopped: succeeds once the viewer's process has ended.
viewer_stopped() {
  kill -0 "$pid" 2>/dev/null || return 0
  echo "viewer (pid $pid) still running"
  return 1
}

# wait_exit: waits for the viewer to stop, then prints exit=STATUS.
wait_exit() {
  if ! poll viewer_stopped; then
    echo "error=viewer still running ${WAIT_SECONDS} s after being asked to stop"
    kill -KILL "$pid"
  fi
  wait "$pid"
  echo "exit=$?"
}
