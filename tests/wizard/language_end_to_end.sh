#!/usr/bin/env bash
# The library's own texts follow the user's locale, the program's do not: the
# real program under a window manager, once under C and once under Spanish,
# on one sample installation. Next to the installation data (shot), Cancel to
# the close question (shot, read by OCR), Return (Yes) to leave. Under Spanish
# the question's buttons read "Sí" and "No", under C "Yes" and "No"; its own
# question reads the same under both, and the data page is the same to the
# pixel. Run under gui_session.sh.
# Usage: language_end_to_end.sh EXE MAKE_SAMPLE_INSTALL MANIFEST
set -u
exe="$1" make_install="$2" manifest="$3"
source "$(dirname "$0")/../support/drive_wizard.sh"
need tesseract
(use_locale "$spanish_locale") || exit 77
question='¿Está seguro de que desea salir'

sandbox="$(mktemp -d /tmp/language_e2e_XXXXXX)"
trap 'rm -rf "$sandbox"' EXIT
sample_installation "$sandbox"
start_window_manager

# ask_and_leave NAME: the data page and the close question shot as NAME-*.png;
# the question's text in $text.
ask_and_leave() {
  start_wizard "$exe"
  next_page "the installation data ($1)"
  shoot_settled "$win" "$sandbox/$1-data.png"
  xdotool key alt+c
  wait_for_box 50 "the question after Cancel"
  shoot_settled "$box" "$sandbox/$1-question.png"
  text="$(read_text "$sandbox/$1-question.png")"
  grep -q "$question" <<<"$text" || fail "$1: the question reads '$text'"
  focus "$box"
  xdotool key Return  # Yes, the default
  wait_for_exit "$1: Yes on the question"
}

(use_locale C && ask_and_leave c && grep -qw Yes <<<"$text" && grep -qw No <<<"$text") \
  || fail "under C the question's buttons are not Yes and No"
(use_locale "$spanish_locale" && ask_and_leave es && grep -qw Sí <<<"$text" && grep -qw No <<<"$text") \
  || fail "under $spanish_locale the question's buttons are not Sí and No"
differ=$(compare -metric AE "$sandbox/c-data.png" "$sandbox/es-data.png" null: 2>&1)
[ "$differ" = 0 ] || fail "the data page differs in $differ pixels between C and $spanish_locale"
echo "ok: Yes/No under C, Sí/No under $spanish_locale; the program's own texts the same under both"
