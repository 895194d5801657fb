#!/usr/bin/env bash
# scripts/demo without a display, on a given executable: it must end well,
# name where its screenshots are, and they must show, read by OCR and by the
# progress page's gauges: the welcome page, the installation data, the
# progress page during the update and the success box.
# Usage: demo_end_to_end.sh DEMO EXE MANIFEST
set -u
demo="$1" exe="$2" manifest="$3"
source "$(dirname "$0")/../support/drive_wizard.sh"
need tesseract
need_tracing

shots="$(mktemp -d /tmp/demo_e2e_XXXXXX)"
trap 'rm -rf "$shots"' EXIT
out="$(env -u DISPLAY QUORVANE_EXE="$exe" QUORVANE_MANIFEST="$manifest" "$demo" "$shots" 2>&1)" \
  || fail "the demo failed: $out"
listed="$(sed -n '/screenshots of each page and box/,$p' <<<"$out")"

# expect_shot NAME TEXT...: the shot is listed and shows every TEXT.
expect_shot() {
  local file="$shots/$1.png" text
  shift
  grep -qF "$file" <<<"$listed" || fail "the demo does not name $file: $out"
  text="$(read_text "$file")"
  for t in "$@"; do
    grep -qF "$t" <<<"$text" || fail "$file does not show '$t' (it reads: $text)"
  done
}
expect_shot 1-welcome "¡Bienvenido a la actualización"
expect_shot 2-data "Datos de la instalación" "Versión actual"
expect_shot 3-progress "Copiando"
python3 "$drive_dir/screen.py" progress "$shots/3-progress.png" || fail "no progress page in 3-progress.png"
expect_shot 4-success "se ha completado con éxito"
[ "$(ls "$shots"/*.png | wc -l)" -eq 4 ] || fail "not one shot per page and box: $(ls "$shots")"
echo "ok: the demo's four screenshots show the welcome page, the data, the progress page and the success box"
