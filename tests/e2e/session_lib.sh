# Shared by the window session scripts (sourced, run under xvfb-run): start the viewer, wait for its
# window, read pixels of a fresh screenshot, and wait for the viewer to stop. Results are printed as
# key=value lines that the tests read.

# start_viewer ARGS...: runs the viewer in the background (pid in $pid) and waits for its window
# ($wid, geometry in $X $Y $WIDTH $HEIGHT). Prints error= and exits when no window appears.
start_viewer() {
  "$binary" "$@" >stdout.txt 2>stderr.txt &
  pid=$!
  wid=""
  for _ in $(seq 1 150); do
    wid=$(xdotool search --name 'KorvidPDF' 2>/dev/null | head -n1)
    [ -n "$wid" ] && break
    sleep 0.1
  done
  if [ -z "$wid" ]; then
    echo "error=no viewer window appeared within 15 s"
    kill -KILL "$pid" 2>/dev/null
    exit 0
  fi
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  sleep 1  # the first two frames fit the page
  xdotool windowfocus --sync "$wid" 2>/dev/null
}

# pixels NAME X Y [NAME X Y ...]: one line per window-relative pixel of a fresh screenshot, hex RGB.
pixels() {
  sleep 0.6
  import -window root shot.png 2>/dev/null
  while [ $# -ge 3 ]; do
    echo "$1=$(convert shot.png -format "%[hex:u.p{$(($2 + X)),$(($3 + Y))}]" info:)"
    shift 3
  done
}

# pointer_to X Y: moves the pointer to a window point; the relative nudge makes the interface
# library, which reads the global pointer position, see it.
pointer_to() {
  xdotool mousemove --window "$wid" "$1" "$2"
  xdotool mousemove_relative -- 1 0
  xdotool mousemove_relative -- -1 0
  sleep 0.3
}

# wait_exit: waits up to 10 s for the viewer to stop, then prints exit=STATUS.
wait_exit() {
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "error=viewer still running 10 s after being asked to stop"
    kill -KILL "$pid"
  fi
  wait "$pid"
  echo "exit=$?"
}
