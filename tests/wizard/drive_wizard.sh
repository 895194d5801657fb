# Shared by the end-to-end scripts (sourced, not run): start the real
# program, find and focus its window, wait for its message boxes and its end.
# In the sanitizer build GTK's libraries keep caches until exit by design.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/../support/gui_leaks.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
wizard_title='Actualización Quorvane Velmora'

# start_wizard EXE: runs it in the background (pid in $pid) and focuses its
# window (id in $win).
start_wizard() {
  "$1" &
  pid=$!
  win=$(timeout 20 xdotool search --sync --onlyvisible --name "^${wizard_title}\$" | head -n 1)
  [ -n "$win" ] || fail "no window titled '$wizard_title'"
  xdotool windowfocus --sync "$win" || fail "cannot focus the wizard"
}

fail() {
  echo "FAIL: $*" >&2
  kill "$pid" 2>/dev/null
  exit 1
}

# Visible top-level windows of the program (a message box is a second one).
windows() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l; }

# wait_for_box TENTHS WHAT: until a second window shows, or fail.
wait_for_box() {
  for _ in $(seq "$1"); do
    [ "$(windows)" -ge 2 ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "the program ended before $2"
    sleep 0.1
  done
  fail "no $2"
}

# wait_for_exit WHAT: until the program ends (10 s at most) with status 0.
wait_for_exit() {
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "still running after $1"
  wait "$pid"
  local rc=$?
  [ "$rc" -eq 0 ] || { echo "FAIL: exit status $rc" >&2; exit 1; }
}
