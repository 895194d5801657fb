#!/usr/bin/env bash
# The real program on a sample installation, driven as a user would: Next
# (Alt+S) to the installation data, Next again to install, Return on the
# success box; the program ends with status 0, the store records 1.1.8 and no
# temporary copy is left. Run under xvfb-run.
# Usage: update_end_to_end.sh EXE MAKE_SAMPLE_INSTALL MANIFEST
set -u
exe="$1" make_install="$2" manifest="$3"
title='Actualización Quorvane Velmora'
here="$(cd "$(dirname "$0")" && pwd)"
export LSAN_OPTIONS="suppressions=$here/../support/gui_leaks.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

sandbox="$(mktemp -d /tmp/update_e2e_XXXXXX)"
trap 'chmod -R u+w "$sandbox" 2>/dev/null; rm -rf "$sandbox"' EXIT
"$make_install" "$sandbox" --manifest "$manifest" --version 1.1.7 >/dev/null || { echo "FAIL: no sample installation" >&2; exit 1; }
export HKLM_REGISTRY_FILE="$sandbox/hklm.reg" TMP="$sandbox/tmp"

"$exe" &
pid=$!
fail() {
  echo "FAIL: $*" >&2
  kill "$pid" 2>/dev/null
  exit 1
}
windows() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l; }

win=$(timeout 20 xdotool search --sync --onlyvisible --name "^${title}\$" | head -n 1)
[ -n "$win" ] || fail "no window titled '$title'"
xdotool windowfocus --sync "$win" || fail "cannot focus the wizard"
xdotool key alt+s   # to the installation data (the checks run)
sleep 0.5
[ "$(windows)" -eq 1 ] || fail "a message box after the first Next (a check failed?)"
xdotool key alt+s   # to the progress page: the update runs

# The success box is a second top-level window of the same process.
for _ in $(seq 200); do
  [ "$(windows)" -ge 2 ] && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended before its success box"
  sleep 0.1
done
[ "$(windows)" -ge 2 ] || fail "no message box after the install"
box=$(xdotool search --onlyvisible --name '^Actualización de Quorvane$' | head -n 1)
[ -n "$box" ] || fail "the box shown is not the success box"
xdotool windowfocus --sync "$box" 2>/dev/null
xdotool key Return

for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "still running after the success box"
wait "$pid"
rc=$?
[ "$rc" -eq 0 ] || { echo "FAIL: exit status $rc" >&2; exit 1; }
grep -qi '"Ver"=dword:00010001' "$HKLM_REGISTRY_FILE" || { echo "FAIL: Ver not 1.1" >&2; exit 1; }
grep -qi '"Rev"=dword:00000008' "$HKLM_REGISTRY_FILE" || { echo "FAIL: Rev not 8" >&2; exit 1; }
left=$(find "$TMP" -name 'tu_*' | wc -l)
[ "$left" -eq 0 ] || { echo "FAIL: $left temporary copies left" >&2; exit 1; }
echo "ok: Next, Next, Return; exit status 0; the store records 1.1.8; no temporary copy left"
