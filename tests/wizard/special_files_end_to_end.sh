#!/usr/bin/env bash
# The real program run as root (as sudo runs it) on game folders of the user
# nobody, who has put a FIFO where an on-line file belongs: the program does
# not hang, shows the file-write failure with the FIFO's path, rolls back
# what it wrote and ends; the FIFO stays. Run under gui_session.sh.
# Usage: special_files_end_to_end.sh EXE MAKE_SAMPLE_INSTALL MANIFEST
set -u
exe="$1" make_install="$2" manifest="$3"
source "$(dirname "$0")/../support/drive_wizard.sh"
[ "$(id -u)" = 0 ] || skip "needs root and a second user"
need setpriv xdotool tesseract
as_user() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }

sandbox="$(mktemp -d /tmp/special_e2e_XXXXXX)"
trap 'kill "${pid:-}" 2>/dev/null; rm -rf "$sandbox"' EXIT
sample_installation "$sandbox"
chmod 0755 "$sandbox"
chown -R nobody:nogroup "$sandbox/full" "$sandbox/online"
first="$sandbox/online/QuorvaneOnline.exe"  # written, then rolled back
cp -p "$first" "$sandbox/first.before"
as_user rm -f "$sandbox/online/Launcher.exe" || fail "the user cannot change their folder"
as_user mkfifo "$sandbox/online/Launcher.exe" || fail "no FIFO"
store_before="$(cat "$HKLM_REGISTRY_FILE")"

start_window_manager
start_wizard "$exe"
xdotool key alt+s
sleep 0.7
[ "$(windows)" -eq 1 ] || fail "a message box after the first Next"
xdotool key alt+s
wait_for_box 300 "failure box (the program hangs on the FIFO?)"
[ "$(xdotool getwindowname "$box")" = ERROR ] || fail "the box shown is not titled ERROR"
shoot "$box" "$sandbox/box.png"
text="$(read_text "$sandbox/box.png")"
case "$text" in
  *"escribiendo el archivo"*Launcher.exe*) ;;
  *) fail "the box does not name the refused target: $text" ;;
esac
focus "$box"
xdotool key Return
wait_for_exit "the failure box"

[ -p "$sandbox/online/Launcher.exe" ] || fail "the FIFO is gone"
cmp -s "$first" "$sandbox/first.before" || fail "QuorvaneOnline.exe was not rolled back"
[ "$(cat "$HKLM_REGISTRY_FILE")" = "$store_before" ] || fail "the store changed"
left=$(find "$TMP" -name 'tu_*' | wc -l)
[ "$left" -eq 0 ] || fail "$left temporary copies left"
echo "ok: no hang on the FIFO; the write failure names it; rolled back; the FIFO stays"
