#!/usr/bin/env bash
# Drives the real viewer inside a virtual X server of its own: waits for its window, then performs
# one scenario and prints key=value lines that the test reads. Pixels are window-relative, as hex RGB.
# usage: window_session.sh BINARY PDF WORKDIR SCENARIO [START-UP REQUEST]
set -u
binary=$1 pdf=$2 workdir=$3 scenario=$4 request=${5:-}
cd "$workdir" || exit 2
source "$(dirname "$0")/session_lib.sh"

start_display
args=(-i "$pdf")
[ -n "$request" ] && args+=(-d "$request")
start_viewer "${args[@]}"
echo "title=$(xdotool getwindowname "$wid")"
echo "size=${WIDTH}x${HEIGHT}"

# The highlight over white or the current hit's red outline: red full, green below D0, blue below A0.
HIGHLIGHT='FF[0-9A-C][0-9A-F][0-9][0-9A-F]'

case "$scenario" in
  fitted)
    expect fit_page_left 400 400 000000
    expect fit_page_right 890 400 000000
    expect fit_margin_left 370 400 FFFFFF
    expect fit_margin_right 910 400 FFFFFF
    kill -TERM "$pid"
    ;;
  hit)
    expect hit 645 343 "$HIGHLIGHT"
    expect beside_hit 600 400 FFFFFF
    xdotool key ctrl+q
    ;;
  dialogs)
    expect first_page 640 400 000000
    xdotool key g                       # Go to Page, its field holding 1, centred over the black page
    await "the Go to Page window" not pixel_is 640 360 000000
    xdotool key End BackSpace BackSpace 2 Return
    expect second_page 640 400 FFFFFF
    xdotool key ctrl+f                  # Part Find, the first query focused
    await_pixel "the Part Find window's focused title bar" 300 66 D1D1D1
    xdotool type r1
    xdotool key Return
    # The hit is centred in the window: its box's left and top margins, beside the glyphs.
    hit_shown() { pixel_is 627 360 "$HIGHLIGHT" || pixel_is 639 349 "$HIGHLIGHT"; }
    poll hit_shown
    echo "hit_left=$(pixel 627 360)"
    echo "hit_top=$(pixel 639 349)"
    xdotool key ctrl+q
    ;;
  held_step)
    # Go to Page over a black first page; its field's + (at 673,368) held down steps the number on
    # from frame to frame, with no other input: the field changes again and again.
    xdotool key g
    await "the Go to Page window" not pixel_is 640 360 000000
    field() { import -window root -crop "100x20+$((X + 516))+$((Y + 358))" +repage "$1" 2>/dev/null; }
    changed_from() {
      field now.png
      if cmp -s "$1" now.png; then echo "the field as before"; return 1; fi
      cp now.png "$1"
    }
    pointer_to 673 368
    xdotool mousedown 1
    field seen.png
    # Three changes: the field losing the keyboard, and at least two steps.
    for step in 1 2 3; do await "change $step of the field while + is held" changed_from seen.png; done
    xdotool mouseup 1
    # Let go, the number is taken: page 3 or later, all white.
    expect held_page 640 400 FFFFFF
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
    # A left drag pans with every motion it sees, so its steps need no pacing.
    pointer_to 640 400
    xdotool mousedown 1
    for step in 1 2 3 4 5; do xdotool mousemove_relative --sync -- 20 0; done
    xdotool mouseup 1
    expect panned_old_edge 450 400 FFFFFF
    expect panned_page 500 400 000000
    xdotool key Next
    expect next_page 640 400 FFFFFF
    xdotool key ctrl+q
    ;;
esac

wait_exit
