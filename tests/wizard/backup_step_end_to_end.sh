#!/usr/bin/env bash
# The backup step is shown as it runs, with GTK's default settings
# (animations on: a configuration folder of its own, empty): the real program
# in Spanish under a window manager, its backups slowed (strace delays every
# file opening). From the first backup until the first file is
# written, screenshots taken with the program held still after every few
# openings must each show the progress page with the backup
# status, both gauges at 0 and the three buttons greyed (screen.py backups).
# Run under gui_session.sh. Usage: backup_step_end_to_end.sh EXE MAKE_SAMPLE_INSTALL MANIFEST
set -u
exe="$1" make_install="$2" manifest="$3"
source "$(dirname "$0")/../support/drive_wizard.sh"
need tesseract
need_tracing
use_locale "$spanish_locale"
open_delay_us=5000  # per file or folder opened: the backups take a few seconds
lines_per_shot=60    # openings between two shots: some ten shots
min_shots=4

sandbox="$(mktemp -d /tmp/backup_step_XXXXXX)"
trap 'chmod -R u+w "$sandbox" 2>/dev/null; rm -rf "$sandbox"' EXIT
sample_installation "$sandbox"
mkdir -p "$sandbox/config"
export XDG_CONFIG_HOME="$sandbox/config"  # GTK's defaults, whatever the launcher set
log="$sandbox/trace.log"

start_window_manager
start_wizard traced --seccomp-bpf -y -o "$log" -e trace=openat -e inject=openat:delay_exit=$open_delay_us "$exe"
next_page "the installation data"
xdotool key alt+s
# backups_on: the update has opened a target to save it; files_saved: it has
# gone on to demo.kxp, the last of its backups (so before any file is
# written, and before the page moves on).
# Targets are opened from their folders (-y names the folder's descriptor).
backups_on() { grep -q "openat([0-9]*<$sandbox/full[^>]*>, \"[^\"]*\", O_RDONLY" "$log"; }
files_saved() { grep -qF "<$sandbox/online>, \"demo.kxp\"" "$log"; }
for _ in $(seq 200); do backups_on && break; sleep 0.05; done
backups_on || fail "the backups did not begin"
shots=()
n=0
while ! files_saved; do
  kill -0 "$pid" 2>/dev/null || fail "the program ended during the backups"
  n=$((n + 1))
  [ "$n" -le 200 ] || fail "the backups do not end"
  hold || fail "the program was not held for a shot"
  shoot "$win" "$sandbox/shot$n.png"
  files_saved || shots+=("$sandbox/shot$n.png")
  release
  until_grown "$log" "$lines_per_shot" files_saved || fail "the backups stopped"
done
[ "${#shots[@]}" -ge "$min_shots" ] || fail "only ${#shots[@]} screenshots during the backups"
python3 "$drive_dir/screen.py" backups "${shots[@]}" || fail "the backup step was not shown as it should"
wait_for_box 600 "the success box"
answer_box "$box_title" "the success box"
wait_for_exit "the success box"
echo "ok: ${#shots[@]} screenshots during the backups, each of the progress page at step 0 with the buttons greyed"
