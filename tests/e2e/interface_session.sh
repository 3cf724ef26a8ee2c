#!/usr/bin/env bash
# What the viewer says and which controls work, in the real window under a virtual X server of its
# own: failed opens shown in the page area, the context menu's Find next/prev and Escape, the zoom
# keys after a deep wheel zoom, and the About window at 1280x720.
# usage: interface_session.sh BINARY PDF WORKDIR SCENARIO [FILES]
#   failures: PDF is a good document, FILES a "|"-separated list of files that fail to open
set -u
binary=$1 pdf=$2 workdir=$3 scenario=$4 files=${5:-}
cd "$workdir" || exit 2
source "$(dirname "$0")/session_lib.sh"
start_display

# area_mean X Y W H: mean brightness (0 black to 1 white) of a window area in a fresh screenshot.
area_mean() {
  import -window root shot.png 2>/dev/null
  convert shot.png -crop "$3x$4+$(($1 + X))+$(($2 + Y))" +repage -colorspace gray -format "%[fx:mean]" info:
}

# area_print X Y W H: a fingerprint of a window area's pixels in a fresh screenshot.
area_print() {
  import -window root shot.png 2>/dev/null
  convert shot.png -crop "$3x$4+$(($1 + X))+$(($2 + Y))" +repage rgb:- | md5sum | cut -c1-12
}

# area_changed PRINT X Y W H: prints the area's fingerprint; succeeds when it differs from PRINT.
area_changed() {
  local now
  now=$(area_print "$2" "$3" "$4" "$5")
  echo "$now"
  [ "$now" != "$1" ]
}

# send REQUEST: hands a request to the viewer through the exchange files and waits until it is taken.
send() {
  printf '%s' "$1" > link.tddo && mv link.tddo link.ddo
  await "the request '$1' to be taken" file_gone link.ddo
}

# colour_box COLOUR: the box WxH+X+Y (window units) around every pixel of that colour in a fresh
# screenshot; empty when there is none.
colour_box() {
  import -window root shot.png 2>/dev/null
  local box
  box=$(convert shot.png -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -fill black +opaque "#$1" -fill white \
    -opaque "#$1" -trim -format "%wx%h%X%Y" info: 2>/dev/null)
  # A picture without the colour trims to a single pixel.
  [[ "$box" == 1x1* ]] || echo "$box"
}

# box_settled COLOUR: succeeds when the colour's box is there and the same in two fresh screenshots
# (a window that sizes itself to its contents takes a few frames to do it).
box_settled() {
  local first second
  first=$(colour_box "$1")
  second=$(colour_box "$1")
  echo "$second"
  [ -n "$second" ] && [ "$first" = "$second" ]
}

# box_gone COLOUR: succeeds when no pixel has the colour.
box_gone() {
  local box
  box=$(colour_box "$1")
  echo "$box"
  [ -z "$box" ]
}

# handled_by X Y: once the context menu opened by a right click at X Y shows, every input sent before
# the click has been handled; Escape closes the menu again. For steps whose effect is that nothing
# changes.
handled_by() {
  pointer_to "$1" "$2"
  xdotool click 3
  menu_open "$1" "$2"
}

# The light style's button colour: About's Close is its only button.
CLOSE_COLOUR=AACCF4

# The page area of the window, below the menu bar: the same in every scenario.
PAGE_AREA="400 200 480 320"
# The context menu's first item lies this far below the click, each further one this much lower.
MENU_FIRST=19
MENU_STEP=24

case "$scenario" in
  failures)
    IFS='|' read -r -a failing <<< "$files"
    start_viewer -D "$workdir/link.brd" -i "${failing[0]}"
    # The first frame shows the failure message in the page area.
    echo "failure_0=$(area_mean $PAGE_AREA)"
    cp shot.png failure_0.png
    for i in $(seq 1 $((${#failing[@]} - 1))); do
      before=$(area_print $PAGE_AREA)
      send "!load:${failing[$i]}"
      await "the message of the failed open of ${failing[$i]}" area_changed "$before" $PAGE_AREA
      echo "failure_$i=$(area_mean $PAGE_AREA)"
    done
    send "!load:$pdf"
    page_black() {
      local mean
      mean=$(area_mean $PAGE_AREA)
      echo "$mean"
      [ "$mean" = 0 ]
    }
    poll page_black
    echo "opened=$seen"
    xdotool key ctrl+q
    ;;
  empty)
    start_viewer
    echo "empty=$(area_mean $PAGE_AREA)"
    xdotool key ctrl+q
    ;;
  find)
    # Three pages, each with "R1" at the same place on its own background: page 1 red, 2 green, 3
    # blue. A shown hit is centred in the window; on the fitted first page "R1" lies at (646, 352).
    start_viewer -i "$pdf"
    expect start 800 360 FF0000
    # choose NAME X Y ROW WANT: Shift+right-click at (X, Y) opens the menu there; click its item ROW
    # (1 "Search for part", 2 "Find next", 3 "Find prev"), then read the page's colour.
    choose() {
      pointer_to "$2" "$3"
      xdotool keydown shift click 3 keyup shift
      menu_open "$2" "$3"
      pointer_to $(($2 + 40)) $(($3 + MENU_FIRST + MENU_STEP * ($4 - 1)))
      xdotool click 1
      expect "$1" 800 360 "$5"
    }
    choose next 646 352 2 00FF00
    choose prev_back 640 360 3 FF0000
    choose prev_wrapped 640 360 3 0000FF
    # A right click on empty space opens the menu without a word; Escape closes it again.
    pointer_to 700 500
    xdotool click 3
    menu_open 700 500
    echo "menu_open=$(pixel 740 515)"
    xdotool key Escape
    expect menu_closed 740 515 0000FF
    xdotool key ctrl+q
    ;;
  keys)
    # A black page with a white square of 4 by 4 points at its centre, which the fitted view puts at
    # the window centre.
    start_viewer -i "$pdf"
    await_pixel "the fitted page" 640 600 000000
    pointer_to 640 360
    for _ in $(seq 1 30); do xdotool click 4; done
    # At the wheel's zoom of 30 the square is 120 units wide: 60 to the right of the centre is white.
    expect wheel_deep 690 360 FFFFFF
    xdotool key equal
    handled_by 100 600
    echo "after_zoom_in=$(pixel 690 360)"
    xdotool key Escape
    menu_closed 100 600
    xdotool key minus
    expect after_zoom_out 698 360 000000
    xdotool key F1
    await "About's Close button" box_settled $CLOSE_COLOUR
    box=$seen
    cp shot.png about.png
    echo "close_button=$box"
    if [[ "$box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]]; then
      pointer_to $((BASH_REMATCH[3] + BASH_REMATCH[1] / 2)) $((BASH_REMATCH[4] + BASH_REMATCH[2] / 2))
      xdotool click 1
      poll box_gone $CLOSE_COLOUR
      echo "after_close=$seen"
    fi
    pointer_to 100 600
    xdotool key F1
    poll box_settled $CLOSE_COLOUR
    echo "reopened=$seen"
    xdotool key Escape
    poll box_gone $CLOSE_COLOUR
    echo "after_escape=$seen"
    xdotool key ctrl+q
    ;;
esac

wait_exit
