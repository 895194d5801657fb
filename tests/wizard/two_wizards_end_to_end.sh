#!/usr/bin/env bash
# Two real wizards on one sample installation, in Spanish, under a window
# manager. The first one's writes to demo.kxp are slowed (strace); once it
# holds the installation it is held still (SIGSTOP), so that however slow the
# machine it is still installing while a second one is driven to its install: that one's box must say,
# read by OCR, that another update window is updating this installation (not
# the backup failure's advice about the disk), and it must end having opened
# nothing of the installation for writing (its own system calls, traced, say
# so), while the first one goes on and succeeds. Run under gui_session.sh.
# Usage: two_wizards_end_to_end.sh EXE MAKE_SAMPLE_INSTALL MANIFEST
set -u
exe="$1" make_install="$2" manifest="$3"
source "$(dirname "$0")/../support/drive_wizard.sh"
need_tracing
need tesseract
use_locale "$spanish_locale"
pack_write_delay_us=60000  # per write to demo.kxp: the first update's pack step lasts seconds

sandbox="$(mktemp -d /tmp/two_wizards_XXXXXX)"
trap 'kill -CONT "${first_pid:-}" 2>/dev/null; kill "${pids[@]}" 2>/dev/null; chmod -R u+w "$sandbox" 2>/dev/null; rm -rf "$sandbox"' EXIT
sample_installation "$sandbox"
pids=()
start_window_manager
# the wizard that drive_wizard.sh's helpers look at: $pid, $app_pid, $win
pid="" app_pid="" win=""

# start_traced NAME STRACE-ARGS...: runs the wizard under strace; sets
# ${NAME}_pid to the wizard's own process (strace's child) and ${NAME}_win.
start_traced() {
  local name="$1"; shift
  traced "$@" "$exe" &
  local tracer=$! p="" w=""
  pids+=("$tracer")
  for _ in $(seq 100); do p=$(pgrep -P "$tracer" | head -n 1); [ -n "$p" ] && break; sleep 0.1; done
  [ -n "$p" ] || fail "$name: the wizard did not start"
  w=$(timeout 20 xdotool search --sync --all --onlyvisible --pid "$p" --name "^${wizard_title}\$" | head -n 1)
  [ -n "$w" ] || fail "$name: no window"
  printf -v "${name}_pid" '%s' "$p"
  printf -v "${name}_tracer" '%s' "$tracer"
  printf -v "${name}_win" '%s' "$w"
}

# next_twice NAME: that wizard becomes the one drive_wizard.sh's helpers
# look at; Next to the data page, Next to install.
next_twice() {
  local p="${1}_pid" w="${1}_win"
  pid="${!p}" app_pid="${!p}" win="${!w}"
  focus "$win" || fail "cannot focus $1"
  next_page "the installation data ($1)"
  focus "$win"
  xdotool key alt+s
}

# box_of PID: the window id of that wizard's message box, if it shows one.
box_of() { xdotool search --onlyvisible --pid "$1" 2>/dev/null | grep -vx "$2" | head -n 1; }

start_traced first -o /dev/null -e trace=write -e inject=write:delay_enter=$pack_write_delay_us \
  -P "$sandbox/online/demo.kxp"
next_twice first
# The first one is in its install once it holds the installation: its flock
# on the on-line folder shows in /proc/locks (looked at, not taken, so as not
# to race it).
held_by_first() { grep -q " FLOCK .* $first_pid [0-9a-f]*:[0-9a-f]*:$(stat -c %i "$sandbox/online") " /proc/locks; }
for _ in $(seq 200); do held_by_first && break; sleep 0.05; done
held_by_first || fail "the first wizard never took the installation"
hold || fail "the first wizard was not held"

start_traced second -o "$sandbox/second.trace" -e trace=%file,%desc
next_twice second
wait_for_box 100 "the second wizard's failure box"
[ -n "$(box_of "$first_pid" "$first_win")" ] && fail "the first wizard ended before the second one was refused"
sleep 0.5
shoot "$box" "$sandbox/second-box.png"
told="$(read_text "$sandbox/second-box.png" | tr -s ' \n' '  ')"
for expected in "Otra ventana de actualización está actualizando esta instalación." \
                "Espere a que termine e inténtelo de nuevo."; do
  grep -qF "$expected" <<<"$told" || fail "the second wizard's box reads '$told', not '$expected'"
done
grep -q "disco" <<<"$told" && fail "the second wizard's box speaks of the disk: '$told'"
answer_box ERROR "the second wizard's box"
wait "$second_tracer" || fail "the second wizard ended with status $?"

pid="$first_pid" app_pid="$first_pid" win="$first_win"
release
wait_for_box 600 "the first wizard's success box"
answer_box "$box_title" "the first wizard's box"
wait "$first_tracer" || fail "the first wizard ended with status $?"

# The second wizard opened nothing of the installation but to read it, made
# no backup and did not replace the registry store (hklm.reg, through a new
# hklm.reg.XXXXXX beside it).
written=$(grep -E "\"$sandbox/((full|online|tmp)[/\"]|hklm\.reg[.\"])" "$sandbox/second.trace" |
          grep -E 'O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|mkdir|rename|unlink|chmod' || true)
[ -z "$written" ] || fail "the second wizard wrote to the installation:
$written"
recorded_update || fail "the update did not record 1.1.8"
left=$(find "$TMP" -name 'tu_*' | wc -l)
[ "$left" -eq 0 ] || fail "$left temporary copies left"
echo "ok: the second wizard said another update was under way and wrote nothing; the first one succeeded"
