#!/usr/bin/env bash
# The wizard by keyboard alone: the real program in Spanish under a window
# manager, on a sample installation, judged by screenshots. On the welcome
# page Tab goes between Next and Cancel only, the focus drawn on each in turn
# (no stop without a visible focus); Return is Next; on the installation data
# Escape is Cancel (the close question); in the question Tab goes between its
# two buttons only and Return answers with the focused one, so Tab then
# Return is No and the wizard stays; Return on the data page runs the update,
# and Return on the success box ends it. Run under gui_session.sh.
# Usage: keyboard_end_to_end.sh EXE MAKE_SAMPLE_INSTALL MANIFEST
set -u
exe="$1" make_install="$2" manifest="$3"
source "$(dirname "$0")/../support/drive_wizard.sh"
need tesseract
use_locale "$spanish_locale"
button_row_height=60  # the wizard's button row, at the bottom of its window

sandbox="$(mktemp -d /tmp/keyboard_e2e_XXXXXX)"
trap 'chmod -R u+w "$sandbox" 2>/dev/null; rm -rf "$sandbox"' EXIT
sample_installation "$sandbox"

# tab_shots WINDOW NAME N [CROP]: Tab N times, a shot of WINDOW (cropped to
# CROP, "WxH+X+Y") after each, as NAME-1.png ... NAME-N.png.
tab_shots() {
  local i
  for i in $(seq "$3"); do
    xdotool key Tab
    sleep 0.4
    shoot "$1" "$sandbox/$2-full.png"
    convert "$sandbox/$2-full.png" ${4:+-crop "$4" +repage} "$sandbox/$2-$i.png"
  done
}

# same A B: the two shots are alike to the pixel.
same() { [ "$(compare -metric AE "$sandbox/$1.png" "$sandbox/$2.png" null: 2>&1)" = 0 ]; }

# cycles_over_two NAME WHAT: shots 1 to 4 of NAME show two stops in turn,
# each drawn differently: Tab goes between two places and nowhere else.
cycles_over_two() {
  same "$1-1" "$1-2" && fail "$2: Tab moved the focus nowhere visible"
  same "$1-1" "$1-3" && same "$1-2" "$1-4" || fail "$2: Tab has a stop besides the two buttons"
}

# shows TEXT WHAT: the wizard's window reads TEXT (OCR).
shows() {
  shoot "$win" "$sandbox/page.png"
  read_text "$sandbox/page.png" | grep -qF "$1" || fail "$2"
}

start_window_manager
start_wizard "$exe"
eval "$(xdotool getwindowgeometry --shell "$win")"  # WIDTH, HEIGHT
tab_shots "$win" welcome 4 "${WIDTH}x${button_row_height}+0+$((HEIGHT - button_row_height))"
cycles_over_two welcome "the welcome page"

xdotool key Return
sleep 1
[ "$(windows)" -eq 1 ] || fail "a box after Return on the welcome page (a check failed?)"
shows "Datos de la instalación" "Return on the welcome page did not go to the installation data"

xdotool key Escape
wait_for_box 50 "the close question after Escape"
[ "$(xdotool getwindowname "$box")" = "$box_title" ] || fail "Escape brought up another box than the close question"
focus "$box"
tab_shots "$box" question 4
cycles_over_two question "the close question"
xdotool key Tab Return  # from Sí on to No
sleep 1
kill -0 "$pid" 2>/dev/null || fail "Tab then Return in the close question answered Sí: the wizard quit"
[ "$(windows)" -eq 1 ] || fail "Tab then Return did not answer the close question"
focus "$win"
shows "Datos de la instalación" "No did not leave the wizard on the installation data"

xdotool key Return
wait_for_box 300 "the success box after Return on the installation data"
[ "$(xdotool getwindowname "$box")" = "$box_title" ] || fail "the box after the update is not the success box"
focus "$box"
xdotool key Return
wait_for_exit "Return on the success box"
recorded_update || fail "the update did not record 1.1.8"
echo "ok: Tab between the buttons only, focus drawn; Return is Next, Escape is Cancel; Tab, Return answers No"
