#!/usr/bin/env bash
# A read-only demo.kxp (mode 0444) stops the update at its backups for every
# user, root included: the real program, as the user running the tests (root
# in CI), in Spanish under a window manager, must show the backup failure
# (read by OCR) and end with the installation and the store as they were.
# Run under gui_session.sh. Usage: readonly_pack_end_to_end.sh EXE MAKE_SAMPLE_INSTALL MANIFEST
set -u
exe="$1" make_install="$2" manifest="$3"
source "$(dirname "$0")/../support/drive_wizard.sh"
need tesseract
use_locale "$spanish_locale"
backup_failure="No es posible realizar la copia de seguridad"

sandbox="$(mktemp -d /tmp/readonly_pack_XXXXXX)"
trap 'chmod -R u+w "$sandbox" 2>/dev/null; rm -rf "$sandbox"' EXIT
sample_installation "$sandbox"
chmod 0444 "$sandbox/online/demo.kxp"

# state: every file of the installation and the store, with its mode and bytes.
state() { (cd "$sandbox" && find full online hklm.reg -type f -printf '%p %m ' -exec sha1sum {} \; | sort); }
before="$(state)"

start_window_manager
start_wizard "$exe"
xdotool key alt+s
sleep 0.7
[ "$(windows)" -eq 1 ] || fail "a message box after the first Next (a check failed?)"
xdotool key alt+s
wait_for_box 300 "the backup failure's box"
sleep 0.5
shoot "$box" "$sandbox/box.png"
text="$(read_text "$sandbox/box.png" | tr -s ' \n' '  ')"
grep -qF "$backup_failure" <<<"$text" || fail "the box reads '$text', not the backup failure"
answer_box ERROR "the backup failure's box"
wait_for_exit "the backup failure's box"

[ "$(state)" = "$before" ] || fail "the installation changed: $(diff <(echo "$before") <(state))"
left=$(find "$TMP" -name 'tu_*' | wc -l)
[ "$left" -eq 0 ] || fail "$left temporary copies left"
echo "ok: a read-only demo.kxp stopped the update at its backups as user $(id -un); nothing changed"
