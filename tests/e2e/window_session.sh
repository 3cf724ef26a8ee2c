#!/usr/bin/env bash
# Drives the real viewer inside a virtual X server of its own: waits for its window, then performs
# one scenario and prints key=value lines that the test reads. Pixels are window-relative, as hex RGB.
# usage: window_session.sh BINARY PDF WORKDIR SCENARIO [START-UP REQUEST]
set -u
binary=$1 pdf=$2 workdir=$3 scenario=$4 request=${5:-}
cd "$workdir" || exit 2
source "$(dirname "$0")/session_lib.sh"  # pointer_to, wait_exit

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

args=(-i "$pdf")
[ -n "$request" ] && args+=(-d "$request")
"$binary" "${args[@]}" >stdout.txt 2>stderr.txt &
pid=$!

# SDL may replace its first window when the renderer is created: wait until the same visible window
# is found twice in a row.
wid=""
for _ in $(seq 1 60); do
  sleep 0.25
  found=$(xdotool search --onlyvisible --name 'KorvidPDF' 2>/dev/null | tail -n1)
  [ -n "$found" ] && [ "$found" = "$wid" ] && break
  wid=$found
done
if [ -z "$wid" ]; then
  echo "error=no viewer window appeared within 15 s"
  kill -KILL "$pid" 2>/dev/null
  exit 0
fi
echo "title=$(xdotool getwindowname "$wid")"
eval "$(xdotool getwindowgeometry --shell "$wid")"  # X Y WIDTH HEIGHT
echo "size=${WIDTH}x${HEIGHT}"

pixel() {  # pixel X Y: hex RGB of a fresh screenshot at a window point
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

xdotool windowfocus --sync "$wid" 2>/dev/null
case "$scenario" in
  fitted)
    expect fit_page_left 400 400 000000
    expect fit_page_right 890 400 000000
    expect fit_margin_left 370 400 FFFFFF
    expect fit_margin_right 910 400 FFFFFF
    kill -TERM "$pid"
    ;;
  hit)
    expect beside_hit 600 400 FFFFFF
    echo "hit=$(pixel 645 343)"
    xdotool key ctrl+q
    ;;
  keys)
    expect start 350 400 FFFFFF
    xdotool key equal
    expect zoomed_in 350 400 000000
    xdotool key minus
    expect zoomed_out 350 400 FFFFFF
    xdotool key ctrl+shift+Home
    expect reset 380 400 FFFFFF
    pointer_to 640 360
    xdotool click 4
    expect wheel_in 355 400 000000
    xdotool key ctrl+shift+Home
    expect reset_again 380 400 FFFFFF
    pointer_to 640 400
    xdotool mousedown 1
    for step in 1 2 3 4 5; do xdotool mousemove_relative -- 20 0; sleep 0.05; done
    xdotool mouseup 1
    expect panned_old_edge 450 400 FFFFFF
    expect panned_page 500 400 000000
    xdotool key Next
    expect next_page 640 400 FFFFFF
    xdotool key ctrl+q
    ;;
esac

wait_exit
