#!/usr/bin/env bash
# The zoom keys' limits in the real viewer, in a virtual X server of its own. Page 1 is a letter page
# with a black 10-point square at its centre; page 2 a 14400-point square whose left half is black.
# Both are fitted centred in the 1280x720 window, so a zoom z about the window centre (640, 360) shows
# the square's half-width as 5 z, and page 2's black half from 640 - 7200 z to 640.
# usage: zoom_session.sh BINARY PDF WORKDIR SCENARIO (one scenario: the name is not read)
set -u
binary=$1 pdf=$2 workdir=$3
cd "$workdir" || exit 2
source "$(dirname "$0")/session_lib.sh"

start_display
start_viewer -i "$pdf" -d '!zoomrate:0.5'   # wheel steps of 1.5
expect fitted 640 360 000000
pointer_to 640 360
xdotool click --repeat 12 --delay 30 4
expect wheel_max 775 360 000000             # the wheel's own limit, zoom 30: half-width 150
xdotool key equal minus                     # "=" keeps 30, "-" goes to the keys' limit 10: half-width 50
expect limit_max_outside 695 360 FFFFFF
expect limit_max_inside 685 360 000000
xdotool key ctrl+shift+Home Next ctrl+shift+Home   # page 2 fitted: zoom 660/14400, black from x 310
expect small_fit_page 330 360 000000
expect small_fit_margin 300 360 FFFFFF
xdotool key minus period period             # "-" keeps the zoom; a half turn puts the black half at x 640 to 970
expect small_kept_page 950 360 000000
expect small_kept_margin 990 360 FFFFFF
xdotool key equal                           # "=" goes to the keys' limit 0.1: black to x 1360
expect limit_min 1140 360 000000
xdotool key ctrl+q
wait_exit
