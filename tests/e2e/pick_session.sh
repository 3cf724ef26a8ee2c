#!/usr/bin/env bash
# Right-button picking in the real viewer, in a virtual X server of its own. The document holds
# "R1 10k" with its baseline at (100, 500), 20 points high, on a letter page fitted into 1280x720:
# window point = (385 + x * 660/792, 30 + (792 - y) * 660/792).
# usage: pick_session.sh BINARY PDF WORKDIR SCENARIO
set -u
binary=$1 pdf=$2 workdir=$3 scenario=$4
cd "$workdir" || exit 2
source "$(dirname "$0")/session_lib.sh"
start_display

# sent [SECONDS]: the message the viewer left for the companion, waiting up to SECONDS (default 4)
# for one to appear, then taken away like the companion would.
sent() {
  for _ in $(seq 1 $((${1:-4} * 10))); do [ -e link.ddi ] && break; sleep 0.1; done
  sleep 0.2  # a later message of the same gesture replaces the first
  cat link.ddi 2>/dev/null
  rm -f link.ddi
}
clipboard() { timeout 5 xclip -o -selection clipboard 2>/dev/null; }

case "$scenario" in
  pick)
    start_viewer -D "$workdir/link.brd" -i "$pdf"
    sleep 1                     # the first frames fit the page
    pointer_to 473 267          # over "R1"
    xdotool click 3
    sleep 0.5
    echo "click_sent=$(sent)"
    echo "click_clipboard=$(clipboard)"
    xdotool keydown shift
    xdotool click 3
    xdotool keyup shift
    sleep 0.5
    echo "shift_sent=$(sent 1)"
    pointer_to 520 282          # the menu's first item, "Search for part 'R1'"
    xdotool click 1
    sleep 0.5
    echo "partfind_sent=$(sent)"
    pointer_to 464 252          # drag from above-left of "R1" to below-right of "10k"
    xdotool mousedown 3
    for _ in 1 2 3 4 5 6 7 8; do xdotool mousemove_relative -- 11 3; sleep 0.05; done
    xdotool mouseup 3
    sleep 0.5
    echo "drag_sent=$(sent)"
    echo "drag_clipboard=$(clipboard)"
    xdotool key ctrl+q
    ;;
  detached)
    start_viewer -D "$workdir/link.brd" -d "!detached:" -i "$pdf"
    sleep 1
    pointer_to 464 252
    xdotool mousedown 3
    for _ in 1 2 3 4 5 6 7 8; do xdotool mousemove_relative -- 11 3; sleep 0.05; done
    xdotool mouseup 3
    echo "drag_sent=$(sent 2)"
    xdotool key ctrl+q
    ;;
esac
wait_exit
echo "stdout=$(tr '\n' '|' < stdout.txt)"
