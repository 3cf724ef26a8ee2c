#!/usr/bin/env bash
# Drives the real viewer inside a virtual X server of its own: waits for its window, then performs
# one scenario and prints key=value lines that the test reads. Pixels are window-relative, as hex RGB.
# usage: window_session.sh BINARY PDF WORKDIR SCENARIO
set -u
binary=$1 pdf=$2 workdir=$3 scenario=$4
cd "$workdir" || exit 2

# The server picks a free display itself (-displayfd), so parallel sessions never collide.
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

"$binary" -i "$pdf" >stdout.txt 2>stderr.txt &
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
echo "title=$(xdotool getwindowname "$wid")"
eval "$(xdotool getwindowgeometry --shell "$wid")"  # X Y WIDTH HEIGHT
echo "size=${WIDTH}x${HEIGHT}"
sleep 1  # the first two frames fit the page

pixels() {  # pixels NAME X Y [NAME X Y ...]: one line per pixel of a fresh screenshot
  sleep 0.6
  import -window root shot.png 2>/dev/null
  while [ $# -ge 3 ]; do
    echo "$1=$(convert shot.png -format "%[hex:u.p{$(($2 + X)),$(($3 + Y))}]" info:)"
    shift 3
  done
}

xdotool windowfocus --sync "$wid" 2>/dev/null
case "$scenario" in
  fitted)
    pixels fit_page_left 400 400 fit_page_right 890 400 fit_margin_left 370 400 fit_margin_right 910 400
    kill -TERM "$pid"
    ;;
  keys)
    pixels start 350 400
    xdotool key equal
    pixels zoomed_in 350 400
    xdotool key minus
    pixels zoomed_out 350 400
    xdotool key ctrl+shift+Home
    xdotool mousemove --window "$wid" 640 360
    xdotool mousemove_relative -- 1 0
    sleep 0.3
    xdotool click 4
    pixels wheel_in 355 400
    xdotool key ctrl+shift+Home
    xdotool mousemove --window "$wid" 640 400
    xdotool mousemove_relative -- 1 0
    sleep 0.3
    xdotool mousedown 1
    for step in 1 2 3 4 5; do xdotool mousemove_relative -- 20 0; sleep 0.05; done
    xdotool mouseup 1
    pixels panned_old_edge 450 400 panned_page 500 400
    xdotool key Next
    pixels next_page 640 400
    xdotool key ctrl+q
    ;;
esac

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
