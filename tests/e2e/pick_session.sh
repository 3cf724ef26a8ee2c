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

# sent: the message the viewer left for the companion, taken away like the companion would.
sent() {
  await "a message for the companion" file_has link.ddi
  cat link.ddi
  rm -f link.ddi
}
# nothing_sent: what the viewer left for the companion, if anything, when the step has been seen done.
nothing_sent() {
  cat link.ddi 2>/dev/null
  rm -f link.ddi
}
clipboard() { timeout 5 xclip -o -selection clipboard 2>/dev/null; }
# settled: the viewer has built a frame since the steps before (it answers a request in one).
settled() {
  printf '!getwindowsizepos:' >link.tddo
  mv link.tddo link.ddo
  await "the reply to a request" file_has link.ddi
  rm -f link.ddi
}

# rectangle_corner X Y: succeeds once the selection rectangle's outline (cyan, drawn smooth over the
# white page) passes within 3 units of window point X Y.
rectangle_corner() {
  local found
  pixel "$1" "$2" >/dev/null
  found=$(convert shot.png -crop "7x7+$(($1 + X - 3))+$(($2 + Y - 3))" +repage \
    -fx '(r < 0.8 && g > 0.9 && b > 0.9)' -format '%[fx:maxima]' info:)
  echo "outline near $1,$2: $found (pixel $(pixel "$1" "$2"))"
  [ "$found" = 1 ]
}

# right_drag STEPS DX DY: a right-button drag from the pointer ($PX $PY), in STEPS moves of DX DY,
# released once the selection rectangle follows the pointer, then waited for to be gone.
right_drag() {
  local x=$PX y=$PY
  xdotool mousedown 3
  for _ in $(seq 1 "$1"); do
    xdotool mousemove_relative --sync -- "$2" "$3"
    x=$((x + $2)) y=$((y + $3))
  done
  await "the selection rectangle to reach $x,$y" drag_shown "$x" "$y" "$2" "$3"
  xdotool mouseup 3
  await "the selection rectangle to go" not rectangle_corner "$x" "$y"
}

# drag_shown X Y DX DY: succeeds when the rectangle reaches X Y. The interface library starts a drag
# once it has seen the button held in two places a few units apart; when the press and the moves
# fell into one frame it has not, so the pointer steps back by DX DY for the next try and forth again
# for the one after: a step each try, with a screenshot's time between them, so that a busy viewer
# does not take both in one frame and see the pointer where it was.
drag_shown() {
  rectangle_corner "$1" "$2" && return 0
  if [ -e stepped_back ]; then
    xdotool mousemove_relative --sync -- "$3" "$4"
    rm -f stepped_back
  else
    xdotool mousemove_relative --sync -- $((-$3)) $((-$4))
    touch stepped_back
  fi
  return 1
}

case "$scenario" in
  pick)
    start_viewer -D "$workdir/link.brd" -i "$pdf"
    pointer_to 473 267          # over "R1"
    xdotool click 3
    echo "click_sent=$(sent)"
    echo "click_clipboard=$(clipboard)"
    xdotool keydown shift
    xdotool click 3
    xdotool keyup shift
    menu_open 473 267           # with Shift the menu opens instead of a message
    echo "shift_sent=$(nothing_sent)"
    pointer_to 520 282          # the menu's first item, "Search for part 'R1'"
    xdotool click 1
    echo "partfind_sent=$(sent)"
    # A press is the interface's while its last frame had the menu or the click on it: the drag waits
    # for a frame built since, which answering a request of the companion takes.
    settled
    PX=464 PY=252               # drag from above-left of "R1" to below-right of "10k"
    pointer_to $PX $PY
    right_drag 8 11 3
    echo "drag_sent=$(sent)"
    echo "drag_clipboard=$(clipboard)"
    xdotool key ctrl+q
    ;;
  detached)
    start_viewer -D "$workdir/link.brd" -d "!detached:" -i "$pdf"
    PX=464 PY=252
    pointer_to $PX $PY
    right_drag 8 11 3
    echo "drag_sent=$(nothing_sent)"
    xdotool key ctrl+q
    ;;
esac
wait_exit
echo "stdout=$(tr '\n' '|' < stdout.txt)"
