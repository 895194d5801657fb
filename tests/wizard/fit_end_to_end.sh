#!/usr/bin/env bash
# Every box, and every page that can, fits a 1024x768 screen and shows its
# whole text at twice the scale (GDK_SCALE=2) and at a 16-point interface
# font: the real program in Spanish under a window manager, on a sample
# installation deep in a long folder path. Each window's geometry must lie
# within the screen, and its screenshot, read by OCR, must show the last
# words of its text. The boxes: a failed check's (no installation), the
# close question, the success box, and for a failed update its error box and
# the box of the copies that could not be put back, with more than ten of
# them (the update's first files made immutable once written), whose
# summary must still show where the copies are kept. The pages, at the
# 16-point font: welcome, installation data and progress (at twice the scale
# the pictures alone, 512 pixels wide shown at 1024, fill the screen's width).
# Run under gui_session.sh. Usage: fit_end_to_end.sh EXE MAKE_SAMPLE_INSTALL MANIFEST
set -u
exe="$1" make_install="$2" manifest="$3"
source "$(dirname "$0")/../support/drive_wizard.sh"
need_tracing
need tesseract chattr xwininfo
use_locale "$spanish_locale"
readonly screen_width=1024 screen_height=768
mkdir_delay_us=4000  # per folder creation: the update takes a few seconds
fails_late='full/Docs/Licencia.txt'  # in the first table, after the modules
settings="$XDG_CONFIG_HOME/gtk-3.0/settings.ini"  # gui_session.sh's, animations off

work="$(mktemp -d /tmp/fit_e2e_XXXXXX)"
trap 'chattr -R -i "$work" 2>/dev/null; chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
# A long installation path, as under a user's own games folder.
deep="$work/Usuarios/jugador/Documentos/Mis juegos instalados/Quorvane Velmora Edicion Coleccionista"
start_window_manager
[ "$(xdpyinfo | sed -n 's/^ *dimensions: *\([0-9x]*\) .*/\1/p')" = "${screen_width}x$screen_height" ] \
  || fail "the screen is not ${screen_width}x$screen_height"

# new_install NAME: a fresh sample installation in $sandbox, the program's
# environment pointing into it; its copies go to the folder "copias" there.
new_install() {
  sandbox="$deep/$1"
  sample_installation "$sandbox"
  mkdir -p "$sandbox/copias"
  export TMP="$sandbox/copias"
  log="$sandbox/trace.log"
}

# within_screen WINDOW WHAT: the window lies wholly on the screen.
within_screen() {
  local info x y w h
  info="$(xwininfo -id "$1")"
  x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
  y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
  w=$(sed -n 's/.*Width: *//p' <<<"$info")
  h=$(sed -n 's/.*Height: *//p' <<<"$info")
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le $screen_width ] && [ $((y + h)) -le $screen_height ] \
    || fail "$mode: the $2 (${w}x$h at $x,$y) does not lie within the ${screen_width}x$screen_height screen"
}

# shows WINDOW WHAT WORDS...: the window lies within the screen, and its
# screenshot, once settled, reads every one of WORDS (spaces as they come).
shows() {
  local shot="$work/$mode-${2// /_}.png" text w
  within_screen "$1" "$2"
  shoot_settled "$1" "$shot"
  text="$(read_text "$shot" | tr -s ' \n' '  ')"
  for w in "${@:3}"; do
    grep -qF -- "$w" <<<"$text" || fail "$mode: the $2 does not read '$w' (it reads: $text)"
  done
}

# box_up WHAT: until a box shows (30 s at most), its id in $box.
box_up() { wait_for_box 300 "$1"; }

# answer WHAT: Return on the box up now.
answer() {
  focus "$box"
  xdotool key Return
}

# at_stage STAGE: what update_as_a_user sees at each stage, checked.
at_stage() {
  case "$1" in
    welcome) [ "$pages" = yes ] && within_screen "$win" "welcome page" ;;
    data) [ "$pages" = yes ] && shows "$win" "installation data page" "Pulse Siguiente para comenzar." ;;
    success) shows "$box" "success box" "se ha completado con éxito." ;;
  esac
  return 0
}

# one_mode: every box, and the pages when $pages is yes, as the display is set now.
one_mode() {
  # A failed check: the installation is not there.
  export HKLM_REGISTRY_FILE="$work/none/hklm.reg" TMP=/tmp
  start_wizard "$exe"
  xdotool key alt+s
  box_up "the failed check's box"
  shows "$box" "failed check's box" "Instale de nuevo Quorvane Velmora antes de instalar" "la actualización."
  answer
  wait_for_exit "the failed check's box"

  # The close question, answered No; then the update and its success box.
  new_install "$mode-success"
  start_wizard "$exe"
  xdotool key alt+c
  box_up "the close question"
  shows "$box" "close question" "no se ha instalado todavía." "desea salir y cancelar la instalacion?"
  focus "$box"
  xdotool key alt+n
  for _ in $(seq 50); do [ "$(windows)" -eq 1 ] && break; sleep 0.1; done
  [ "$(windows)" -eq 1 ] || fail "$mode: No did not close the question"
  focus "$win"
  update_as_a_user at_stage

  # A failed update whose rollback cannot put back the modules it wrote.
  new_install "$mode-failure"
  chattr +i "$sandbox/$fails_late" || fail "cannot make $fails_late immutable"
  start_wizard traced --seccomp-bpf -y -o "$log" -e trace=mkdir,mkdirat -e inject=mkdir,mkdirat:delay_enter=$mkdir_delay_us "$exe"
  next_page "the installation data"
  xdotool key alt+s
  # The documents' folder made: the executable, the modules and the data,
  # all written, some thirty of them there before.
  until_first_file "$log" "$sandbox/full/Docs" || fail "$mode: the update did not reach the documents"
  [ "$pages" = yes ] && within_screen "$win" "progress page"
  find "$sandbox/full/Velmora.exe" "$sandbox/full/Modules" "$sandbox/full/Data" -type f -exec chattr +i {} + \
    || fail "cannot make the files written immutable"
  box_up "the error box"
  shows "$box" "error box" "escribiendo el archivo" "Coleccionista/$mode-failure/full/" \
    "No es posible continuar con la actualización."
  answer
  local answered="$box"
  for _ in $(seq 300); do
    box=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -vx -e "$win" -e "$answered" | head -n 1)
    [ -n "$box" ] && break
    kill -0 "$pid" 2>/dev/null || fail "$mode: the program ended before the kept-copies box"
    sleep 0.1
  done
  [ -n "$box" ] || fail "$mode: no kept-copies box"
  shows "$box" "kept-copies box" "Sus copias de seguridad se conservan en:" "/copias/tu" "más"
  answer
  wait_for_exit "the kept-copies box"
}

mode=font16 pages=yes
printf 'gtk-font-name=Sans 16\n' >>"$settings" || fail "cannot set the font"
one_mode
sed -i '/^gtk-font-name=/d' "$settings"

mode=scale2 pages=no
export GDK_SCALE=2
one_mode
echo "ok: every box fits the screen and reads whole at a 16-point font and at twice the scale; so do the pages at the font"
