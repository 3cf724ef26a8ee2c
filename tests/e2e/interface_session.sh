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

# send REQUEST: hands a request to the viewer through the exchange files and waits until it is taken.
send() {
  printf '%s' "$1" > link.tddo && mv link.tddo link.ddo
  for _ in $(seq 1 100); do [ -e link.ddo ] || break; sleep 0.1; done
  sleep 1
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
    sleep 1
    echo "failure_0=$(area_mean $PAGE_AREA)"
    cp shot.png failure_0.png
    for i in $(seq 1 $((${#failing[@]} - 1))); do
      send "!load:${failing[$i]}"
      echo "failure_$i=$(area_mean $PAGE_AREA)"
    done
    send "!load:$pdf"
    echo "opened=$(area_mean $PAGE_AREA)"
    xdotool key ctrl+q
    ;;
  empty)
    start_viewer
    sleep 1
    echo "empty=$(area_mean $PAGE_AREA)"
    xdotool key ctrl+q
    ;;
  find)
    # Three pages, each with "R1" at the same place on its own background: page 1 red, 2 green, 3
    # blue. A shown hit is centred in the window; on the fitted first page "R1" lies at (646, 352).
    start_viewer -i "$pdf"
    sleep 1
    echo "start=$(pixel 800 360)"
    # choose NAME X Y ROW WANT: Shift+right-click at (X, Y) opens the menu there; click its item ROW
    # (1 "Search for part", 2 "Find next", 3 "Find prev"), then read the page's colour.
    choose() {
      pointer_to "$2" "$3"
      xdotool keydown shift click 3 keyup shift
      sleep 0.6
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
    sleep 0.6
    echo "menu_open=$(pixel 740 515)"
    xdotool key Escape
    expect menu_closed 740 515 0000FF
    xdotool key ctrl+q
    ;;
  keys)
    # A black page with a white square of 4 by 4 points at its centre, which the fitted view puts at
    # the window centre.
    start_viewer -i "$pdf"
    sleep 1
    pointer_to 640 360
    for _ in $(seq 1 30); do xdotool click 4; done
    # At the wheel's zoom of 30 the square is 120 units wide: 60 to the right of the centre is white.
    expect wheel_deep 690 360 FFFFFF
    xdotool key equal
    sleep 1
    echo "after_zoom_in=$(pixel 690 360)"
    xdotool key minus
    sleep 1
    echo "after_zoom_out=$(pixel 698 360)"
    xdotool key F1
    sleep 1
    box=$(colour_box $CLOSE_COLOUR)
    cp shot.png about.png
    echo "close_button=$box"
    if [[ "$box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]]; then
      pointer_to $((BASH_REMATCH[3] + BASH_REMATCH[1] / 2)) $((BASH_REMATCH[4] + BASH_REMATCH[2] / 2))
      xdotool click 1
      sleep 0.8
      echo "after_close=$(colour_box $CLOSE_COLOUR)"
    fi
    pointer_to 100 600
    xdotool key F1
    sleep 0.8
    echo "reopened=$(colour_box $CLOSE_COLOUR)"
    xdotool key Escape
    sleep 0.8
    echo "after_escape=$(colour_box $CLOSE_COLOUR)"
    xdotool key ctrl+q
    ;;
esac

wait_exit
