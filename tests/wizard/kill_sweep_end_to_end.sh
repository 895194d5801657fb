#!/usr/bin/env bash
# The kill sweep: the real program (built with the tiny payload) updates a
# fresh installation and is killed (SIGKILL) just before its k-th file-system
# call, for k over the whole update (backups, files, pack, store, copies
# deleted); then it is started again, its boxes are answered and it is left
# on its welcome page. After each point the installation must be exactly as
# it was before (files, modes, demo.kxp byte for byte, "Ver" and "Rev") or,
# when the kill came after the version was recorded, exactly as a complete
# update leaves it; no undo record and no tu_ file may be left; and at every
# tenth point left as before, an update after it must end at 1.1.8. Prints
# each point and its outcome, then the figures.
# Usage: kill_sweep_end_to_end.sh EXE MAKE_SAMPLE_INSTALL MANIFEST PLAN [PART PARTS]
# Without PART it tries calls spread over the whole update and writes to the
# file PLAN the stretch where demo.kxp is being changed; with PART (1 to
# PARTS) it tries every PARTS-th call of that stretch, so that the parts run
# side by side.
# QUORVANE_KILL_SWEEP_STRIDE: try every n-th call (default 16; 1 tries all),
# and every call of the stretch where demo.kxp is being changed
# (QUORVANE_KILL_SWEEP_PACK_STRIDE: every n-th there; default 1).
set -u
exe="$1" make_install="$2" manifest="$3" plan="$4" part="${5:-}" parts="${6:-}"
stride="${QUORVANE_KILL_SWEEP_STRIDE:-16}"
pack_stride="${QUORVANE_KILL_SWEEP_PACK_STRIDE:-1}"
source "$(dirname "$0")/../support/drive_wizard.sh"
need xdotool
start_window_manager

work="$(mktemp -d /tmp/kill_sweep_XXXXXX)"
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
# The sample's store names its own folders: each point runs in that same place.
run="$work/pristine" saved="$work/saved"
sample_installation "$run"
cp -a "$run" "$saved"

# state DIR: what the user has there, one line per file (mode, contents'
# hash), and the version, as text.
state() {
  (cd "$1" && find full online -type f ! -name 'quorvane-update.undo*' -printf '%p %m\n' | sort |
     while read -r f m; do echo "$f $m $(sha256sum <"$f" | cut -c1-16)"; done)
  grep -iE '^"(Ver|Rev)"=' "$1/hklm.reg" | tr 'A-Z' 'a-z'
}
# An update's demo.kxp holds the time of its adds: a complete one is
# compared without it.
updated() { echo "$1" | grep -v '^online/demo.kxp '; }
fresh() { rm -rf "$run" && cp -a "$saved" "$run"; }

# start_again: the program after the kill, until its welcome page; the text
# of each box it showed first goes to $boxes (their titles).
start_again() {
  boxes=""
  "$exe" &
  pid=$!
  app_pid=$pid
  for _ in $(seq 300); do
    w=$(xdotool search --all --onlyvisible --pid "$app_pid" --name "^${wizard_title}\$" 2>/dev/null | head -n 1)
    [ -n "$w" ] && break
    b=$(xdotool search --all --onlyvisible --pid "$app_pid" --name '^(Actualización de Quorvane|ERROR)$' 2>/dev/null | head -n 1)
    if [ -n "$b" ]; then
      boxes="$boxes[$(xdotool getwindowname "$b")]"
      focus "$b"
      xdotool key Return
      for _ in $(seq 100); do xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -qx "$b" || break; sleep 0.05; done
    fi
    kill -0 "$pid" 2>/dev/null || fail "the program ended at its start"
    sleep 0.05
  done
  [ -n "$w" ] || fail "no welcome page after the start"
  kill -9 "$pid"  # on the welcome page nothing has been changed
  wait "$pid" 2>/dev/null
}

# The calls before the update (the start, the checks): left to the program
# on its data page, cancelled there.
fresh
QUORVANE_CALLS_FILE="$work/calls" start_wizard "$exe"
next_page "the installation data"
xdotool key alt+c
wait_for_box 100 "the cancel question"
answer_box "$box_title" "the cancel question"
wait_for_exit "the cancel question"
first=$(($(cat "$work/calls") + 1))

# The update without a kill: its count of calls, and what it leaves.
fresh
before="$(state "$run")"
QUORVANE_CALLS_FILE="$work/calls" start_wizard "$exe"
update_as_a_user
calls=$(cat "$work/calls")
after="$(state "$run")"
[ "$calls" -gt 20 ] || fail "only $calls calls in a whole update"
[ -n "$part" ] || echo "a start and a whole update make $calls file-system calls, the update's from call $first on; killed before every ${stride}th of them from there:"

restored=0 completed=0 broken=0 points=0 pack_first="" pack_last=""
# try_point K: one kill, the start after it, the checks; prints the outcome.
try_point() {
  local k=$1
  fresh
  QUORVANE_KILL_AT_CALL=$k start_wizard "$exe" 2>/dev/null
  next_page "the installation data"
  xdotool key alt+s
  for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$pid" 2>/dev/null && fail "call $k: the program was not killed"
  wait "$pid" 2>/dev/null
  record_seen=$(find "$run/online" -name 'quorvane-update.undo' | head -n 1)
  # Killed while demo.kxp was being changed: that stretch is tried call by call.
  if ! cmp -s "$run/online/demo.kxp" "$saved/online/demo.kxp" && ! recorded_update; then
    [ -z "$pack_first" ] && pack_first=$k
    pack_last=$k
    killed=" (killed with demo.kxp changed)"
  else
    killed=""
  fi
  start_again
  now="$(state "$run")"
  left=$(find "$TMP" -name 'tu_*' | wc -l)
  record=$(find "$run/online" -name 'quorvane-update.undo*' | wc -l)
  points=$((points + 1))
  if [ "$now" = "$before" ]; then outcome="as before"; elif [ "$(updated "$now")" = "$(updated "$after")" ]; then outcome="complete"; else outcome="CHANGED"; fi
  problems=""
  [ "$outcome" = CHANGED ] && problems="$problems, neither as before nor complete: $(diff <(echo "$before") <(echo "$now") | grep -c '^>') lines differ: $(diff <(echo "$before") <(echo "$now") | grep '^>' | head -n 3 | tr '\n' ';')"
  [ "$left" -eq 0 ] || problems="$problems, $left tu_ files left"
  [ "$record" -eq 0 ] || problems="$problems, the undo record left"
  # Killed before the undo record was written, nothing had changed: no box.
  [ "$outcome" = "as before" ] && [ "$boxes" != "[Actualización de Quorvane]" ] && [ "$boxes$record_seen" != "" ] &&
    problems="$problems, boxes: ${boxes:-none}"
  [ "$outcome" = complete ] && [ -n "$boxes" ] && problems="$problems, boxes: $boxes"
  # An update after it (one put back as before; a complete one is at 1.1.8
  # already, and its check would stop a new update) must end at 1.1.8.
  if [ -z "$problems" ] && [ "$outcome" = "as before" ] && [ $((points % 10)) -eq 1 ]; then
    start_wizard "$exe"
    update_as_a_user
    [ "$(updated "$(state "$run")")" = "$(updated "$after")" ] || problems="$problems, the update after it did not complete"
  fi
  echo "call $k$killed: $outcome${problems}"
  if [ -n "$problems" ]; then broken=$((broken + 1)); elif [ "$outcome" = complete ]; then completed=$((completed + 1)); else restored=$((restored + 1)); fi
}
if [ -z "$part" ]; then
  for k in $(seq "$first" "$stride" "$calls"); do try_point "$k"; done
  [ -n "$pack_first" ] || fail "no point was killed with demo.kxp changed"
  echo "$calls $pack_first $pack_last" >"$plan"
  echo "demo.kxp was being changed from about call $pack_first to $pack_last: the parts try every ${pack_stride}th call there"
else
  read -r plan_calls pack_first pack_last <"$plan" || fail "no plan in $plan"
  [ "$plan_calls" = "$calls" ] || fail "the update made $calls calls, the planned one $plan_calls"
  last=$((pack_last + stride - 1 > calls ? calls : pack_last + stride - 1))
  echo "demo.kxp was being changed from about call $pack_first to $pack_last: part $part of $parts tries every ${pack_stride}th call there"
  n=0
  for k in $(seq $((pack_first - stride + 1)) "$pack_stride" "$last"); do
    [ $(((k - first) % stride)) -eq 0 ] && continue
    n=$((n + 1))
    [ $((n % parts)) -eq $((part % parts)) ] && try_point "$k"
  done
fi
echo "kill sweep${part:+, part $part of $parts}: $points points, $restored put back as before, $completed complete, $broken with problems"
[ "$broken" -eq 0 ] || { echo "FAIL: $broken points left a problem" >&2; exit 1; }
