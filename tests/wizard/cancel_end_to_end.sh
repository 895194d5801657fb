#!/usr/bin/env bash
# Runs the wizard on the X display as a user would: the window appears with
# its title, Cancel (Alt+C), Yes on the question (Return), and the program
# ends with status 0. Run under xvfb-run. Usage: cancel_end_to_end.sh EXE
set -u
exe="$1"
title='Actualización Quorvane Velmora'
# No registry store of a real installation: this run never reaches the checks.
export HKLM_REGISTRY_FILE=/nonexistent/hklm.reg
# In the sanitizer build: GTK's libraries keep caches until exit by design.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/../support/gui_leaks.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

"$exe" &
pid=$!
fail() {
  echo "FAIL: $*" >&2
  kill "$pid" 2>/dev/null
  exit 1
}

win=$(timeout 20 xdotool search --sync --onlyvisible --name "^${title}\$" | head -n 1)
[ -n "$win" ] || fail "no window titled '$title'"
xdotool windowfocus --sync "$win" || fail "cannot focus the wizard"
xdotool key alt+c

# The question is a second top-level window of the same process.
for _ in $(seq 50); do
  [ "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)" -ge 2 ] && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended before asking"
  sleep 0.1
done
[ "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)" -ge 2 ] || fail "no question after Cancel"
xdotool key Return

for _ in $(seq 100); do
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    rc=$?
    [ "$rc" -eq 0 ] || { echo "FAIL: exit status $rc" >&2; exit 1; }
    echo "ok: window shown, cancelled, exit status 0"
    exit 0
  fi
  sleep 0.1
done
fail "still running after Yes"
