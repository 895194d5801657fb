#!/usr/bin/env bash
# Every kind of box shows the icon its style names, with its buttons in
# Spanish: the real program in Spanish under a window manager, each box shot
# and read by its icon's colours (screen.py icon) and by OCR. The error icon
# on a failed check (no installation), the question icon on the close
# question ("Sí", "No"), the information icon on the success box and the
# warning icon on the check of an update already installed ("Aceptar").
# Run under gui_session.sh. Usage: icons_end_to_end.sh EXE MAKE_SAMPLE_INSTALL MANIFEST
set -u
exe="$1" make_install="$2" manifest="$3"
source "$(dirname "$0")/../support/drive_wizard.sh"
need tesseract
use_locale "$spanish_locale"

work="$(mktemp -d /tmp/icons_e2e_XXXXXX)"
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
start_window_manager

# install VERSION: a fresh sample installation at VERSION for the program.
install() {
  local dest="$work/$1"
  sample_installation "$dest" "$1"
}

# box_shows NAME KIND BUTTON...: the box up now (in $box), shot as NAME, shows
# the icon of KIND and every BUTTON's label.
box_shows() {
  local shot="$work/$1.png" text b
  sleep 0.5
  shoot "$box" "$shot"
  python3 "$drive_dir/screen.py" icon "$shot" "$2" || fail "the $1 box does not show the $2 icon"
  text="$(read_text "$shot")"
  for b in "${@:3}"; do
    grep -qw "$b" <<<"$text" || fail "the $1 box has no button '$b' (it reads: $text)"
  done
}

# A failed check: the installation is not there.
export HKLM_REGISTRY_FILE="$work/none/hklm.reg" TMP=/tmp
start_wizard "$exe"
xdotool key alt+s
wait_for_box 50 "the failed check's box"
box_shows missing error Aceptar
answer_box "Error de instalación" "the failed check's box"
wait_for_exit "the failed check's box"

# The close question, answered No; then the update and its success box.
install 1.1.7
start_wizard "$exe"
xdotool key alt+c
wait_for_box 50 "the close question"
box_shows question question Sí No
focus "$box"
xdotool key alt+n
for _ in $(seq 50); do [ "$(windows)" -eq 1 ] && break; sleep 0.1; done
[ "$(windows)" -eq 1 ] || fail "No did not close the question"
focus "$win"
xdotool key alt+s
sleep 0.7
xdotool key alt+s
wait_for_box 300 "the success box"
box_shows success information Aceptar
answer_box "$box_title" "the success box"
wait_for_exit "the success box"

# The update is installed already.
install 1.1.8
start_wizard "$exe"
xdotool key alt+s
wait_for_box 50 "the box of an update installed already"
box_shows installed warning Aceptar
answer_box "Actualización" "the box of an update installed already"
wait_for_exit "the box of an update installed already"
echo "ok: the error, question, information and warning icons shown, with Spanish buttons"
