# Shared by the window session scripts (sourced): a virtual X server of the session's own, the viewer
# started in it with its window found, pixels of fresh screenshots, pointer moves, and the wait for
# the viewer to stop. Results are printed as key=value lines that the tests read.

# start_display: a server that picks a free display itself (-displayfd), so parallel sessions never
# collide; it is stopped when the script exits.
start_display() {
  rm -f display.txt
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>display.txt 2>/dev/null &
  xvfb=$!
  trap 'kill "$xvfb" 2>/dev/null' EXIT
  for _ in $(seq 1 100); do
    [ -s display.txt ] && break
    sleep 0.1
  done
  if [ ! -s display.txt ]; then
    echo "error=the virtual X server did not start"
    exit 0
  fi
  export DISPLAY=":$(head -n1 display.txt)"
}

# start_viewer ARGS...: runs the viewer in the background ($pid) and finds its window ($wid, with
# its geometry in $X $Y $WIDTH $HEIGHT). Prints error= and exits when no window appears.
start_viewer() {
  "$binary" "$@" >stdout.txt 2>stderr.txt &
  pid=$!
  # SDL may replace its first window when the renderer is created: wait until the same visible
  # window is found twice in a row.
  wid=""
  for _ in $(seq 1 60); do
    sleep 0.25
    found=$(xdotool search --onlyvisible --name '^(KorvidPDF|quillon$)' 2>/dev/null | tail -n1)
    [ -n "$found" ] && [ "$found" = "$wid" ] && break
    wid=$found
  done
  if [ -z "$wid" ]; then
    echo "error=no viewer window appeared within 15 s"
    kill -KILL "$pid" 2>/dev/null
    exit 0
  fi
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  xdotool windowfocus --sync "$wid" 2>/dev/null
}

# pixel X Y: hex RGB of a fresh screenshot at a window point.
pixel() {
  import -window root shot.png 2>/dev/null
  convert shot.png -format "%[hex:u.p{$(($1 + X)),$(($2 + Y))}]" info:
}

# expect NAME X Y WANT: prints NAME=<pixel>, polling up to 8 s for WANT so that a slow frame on a
# busy machine is waited for; a wrong view still shows as the last value read.
expect() {
  local value=""
  for _ in $(seq 1 16); do
    sleep 0.5
    value=$(pixel "$2" "$3")
    [ "$value" = "$4" ] && break
  done
  echo "$1=$value"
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
