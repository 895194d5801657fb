#!/usr/bin/env bash
# The progress page as a user watches it: the real program, in Spanish,
# under a window manager, on a sample installation, with every folder
# creation slowed a little so that the update takes a few seconds. From the
# first file on, screenshots of the window, each taken with the program held
# still after it has made some folders more, must show the status line, both
# gauges moving and the three buttons greyed (screen.py progress). Meanwhile a
# click on Cancel and a close request from the window manager do nothing: no
# question, the update runs to its end, the success box ("Aceptar") stays
# until Return, the program ends with status 0 and the store records 1.1.8.
# Run under gui_session.sh. Usage: progress_end_to_end.sh EXE MAKE_SAMPLE_INSTALL MANIFEST
set -u
exe="$1" make_install="$2" manifest="$3"
source "$(dirname "$0")/../support/drive_wizard.sh"
need tesseract
need_tracing
use_locale "$spanish_locale"
# About 8 folder creations per file, 157 files: some 3 s in all, and every
# file well over one frame (1/60 s), so each status change is drawn.
delay_us=2500
lines_per_shot=50  # folder creations between two shots: some ten shots
min_shots=4

sandbox="$(mktemp -d /tmp/progress_e2e_XXXXXX)"
trap 'chmod -R u+w "$sandbox" 2>/dev/null; rm -rf "$sandbox"' EXIT
sample_installation "$sandbox"
log="$sandbox/mkdir.log"

# watch STAGE: the checks made while update_as_a_user steps through.
watch() {
  case "$1" in
    progress) watch_progress ;;
    success) watch_success ;;
  esac
}

# Screenshots until the success box shows; the click and the close request
# after the second.
moved_on() { [ "$(windows)" -ne 1 ] || ! kill -0 "$pid" 2>/dev/null; }
watch_progress() {
  until_first_file "$log" "$sandbox/full" || fail "the update wrote no file"
  eval "$(xdotool getwindowgeometry --shell "$win")"   # WIDTH, HEIGHT of the wizard
  local shots=() n=0 interfered=0
  while [ "$(windows)" -eq 1 ]; do
    kill -0 "$pid" 2>/dev/null || fail "the program ended during the update"
    n=$((n + 1))
    [ "$n" -le 100 ] || fail "the update does not end"
    hold || fail "the program was not held for a shot"
    shoot "$win" "$sandbox/shot$n.png"
    # A shot taken once a box is up may show the box: only those before count.
    [ "$(windows)" -eq 1 ] && shots+=("$sandbox/shot$n.png")
    release
    if [ "${#shots[@]}" -eq 2 ] && [ "$interfered" -eq 0 ]; then
      # Cancel sits at the right end of the button row, 10 pixels in.
      xdotool mousemove --window "$win" $((WIDTH - 55)) $((HEIGHT - 27)) click 1
      wmctrl -i -c "$win" || fail "the window manager did not pass on the close request"
      interfered=${#shots[@]}
    fi
    until_grown "$log" "$lines_per_shot" moved_on || fail "the update stopped"
  done
  [ "${#shots[@]}" -ge "$min_shots" ] || fail "only ${#shots[@]} screenshots during the update"
  [ "${#shots[@]}" -gt "$interfered" ] || fail "no screenshot after the click and the close request"
  python3 "$drive_dir/screen.py" progress "${shots[@]}" || fail "the progress page was not shown as it should"
  # The box that showed came after the registry step: the success box, not a
  # question brought up by the click or the close request.
  recorded_update || fail "a box before the update was recorded (the close question?)"
  watched=${#shots[@]}
}

watch_success() {
  shoot_settled "$box" "$sandbox/box.png"
  local text
  text="$(read_text "$sandbox/box.png")"
  grep -q "completado con éxito" <<<"$text" || fail "the box reads '$text', not the success message"
  grep -q "Aceptar" <<<"$text" || fail "the box's button reads '$text', not Aceptar"
  sleep 0.5
  [ "$(windows)" -eq 2 ] || fail "the success box went away by itself (a queued click or key?)"
}

start_window_manager
start_wizard slowed "$delay_us" "$log" "$exe"
update_as_a_user watch
left=$(find "$TMP" -name 'tu_*' | wc -l)
[ "$left" -eq 0 ] || fail "$left temporary copies left"
echo "ok: $watched screenshots of the progress page during the update, Cancel and a close request ignored, success box, exit status 0"
