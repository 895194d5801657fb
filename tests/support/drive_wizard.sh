# Shared by the end-to-end scripts and scripts/demo (sourced, not run): start
# a window manager and the real program, find and focus its window, wait for
# its message boxes and its end, take screenshots and read them.
# In the sanitizer build GTK's libraries keep caches until exit by design.
drive_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export LSAN_OPTIONS="suppressions=$drive_dir/gui_leaks.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
wizard_title='Actualización Quorvane Velmora'
box_title='Actualización de Quorvane'  # the success box and the close question
spanish_locale=es_ES.UTF-8             # scripts/deps generates it

fail() {
  echo "FAIL: $*" >&2
  [ -n "${app_pid:-}" ] && kill -CONT "$app_pid" 2>/dev/null  # if held: strace leaves it stopped
  kill "${pid:-}" 2>/dev/null
  exit 1
}

skip() {
  echo "SKIP: $*"
  exit 77
}

# need COMMAND...: skips (77) unless every command is installed (scripts/deps).
need() {
  local c
  for c in "$@"; do command -v "$c" >/dev/null || skip "$c is not installed (scripts/deps)"; done
}

# sample_installation DIR [VERSION]: a sample installation of VERSION
# (1.1.7 unless told) made in DIR by $make_install from $manifest (the
# scripts' arguments); the program is given its store and its TMP.
sample_installation() {
  "$make_install" "$1" --manifest "$manifest" --version "${2:-1.1.7}" >/dev/null || fail "no sample installation"
  export HKLM_REGISTRY_FILE="$1/hklm.reg" TMP="$1/tmp"
}

# recorded_update: true when the store records 1.1.8 (Ver 1.1, Rev 8).
recorded_update() {
  grep -qi '"Ver"=dword:00010001' "$HKLM_REGISTRY_FILE" && grep -qi '"Rev"=dword:00000008' "$HKLM_REGISTRY_FILE"
}

# use_locale NAME: the program's environment names that locale; skips when
# it is not generated here.
use_locale() {
  if [ "$1" != C ]; then
    locale -a 2>/dev/null | grep -qix "${1/UTF-8/utf8}" || skip "the locale $1 is not generated (scripts/deps)"
  fi
  export LANG="$1" LC_ALL="$1"
}

# start_window_manager: openbox on the display (pid in $wm_pid), once it
# manages windows. It ends with the display.
# A loaded machine may take its time: the wait is for the condition, so a
# long bound costs a passing run nothing.
start_window_manager() {
  need openbox wmctrl
  local log
  log="$(mktemp -p /tmp openbox_XXXXXX.log)"
  openbox --sm-disable >"$log" 2>&1 &
  wm_pid=$!
  for _ in $(seq 600); do
    wmctrl -m >/dev/null 2>&1 && { rm -f "$log"; return 0; }
    kill -0 "$wm_pid" 2>/dev/null ||
      fail "the window manager ended at its start: $(cat "$log") (the display: $(xdotool getdisplaygeometry 2>&1))"
    sleep 0.1
  done
  fail "the window manager did not start within a minute: $(cat "$log")"
}

# focus WINDOW: keyboard focus, through the window manager when one runs.
focus() {
  if [ -n "${wm_pid:-}" ]; then
    xdotool windowactivate --sync "$1" 2>/dev/null
  else
    xdotool windowfocus --sync "$1" 2>/dev/null
  fi
}

# start_wizard COMMAND...: runs the program, or a command that runs it (such
# as strace), in the background (pid in $pid, the program's own in $app_pid)
# and focuses its window (id in $win).
start_wizard() {
  "$@" &
  pid=$!
  win=$(timeout 20 xdotool search --sync --onlyvisible --name "^${wizard_title}\$" | head -n 1)
  [ -n "$win" ] || fail "no window titled '$wizard_title'"
  app_pid=$(xdotool getwindowpid "$win")
  [ -n "$app_pid" ] || fail "the window names no process"
  focus "$win" || fail "cannot focus the wizard"
}

# Visible top-level windows of the program (a message box is a second one).
windows() { xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | wc -l; }

# wait_for_box TENTHS WHAT: until a second window shows, or fail; its id in
# $box.
wait_for_box() {
  for _ in $(seq "$1"); do
    if [ "$(windows)" -ge 2 ]; then
      box=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -vx "$win" | head -n 1)
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || fail "the program ended before $2"
    sleep 0.1
  done
  fail "no $2"
}

# answer_box TITLE WHAT: Return on the program's visible window titled
# TITLE (its id in $box); fails when WHAT, the box shown, is not so titled.
answer_box() {
  box=$(xdotool search --all --onlyvisible --pid "$app_pid" --name "^$1\$" 2>/dev/null | head -n 1)
  [ -n "$box" ] || fail "$2 is not titled '$1'"
  focus "$box"
  xdotool key Return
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

# size_of WINDOW: its width and height, as "WxH".
size_of() { xdotool getwindowgeometry "$1" 2>/dev/null | sed -n 's/^ *Geometry: //p'; }

# next_page WHAT: Next (Alt+S) on the focused wizard, then until the next page
# has taken its place (each page has a size of its own) or a box shows (10 s
# at most). Fails when neither happens, and when a box shows (a check failed?).
next_page() {
  local before
  before="$(size_of "$win")"
  xdotool key alt+s
  for _ in $(seq 200); do
    [ "$(windows)" -eq 1 ] || fail "a message box after Next to $1 (a check failed?)"
    [ "$(size_of "$win")" != "$before" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "the program ended on Next to $1"
    sleep 0.05
  done
  fail "Next did not bring $1"
}

# shoot_settled WINDOW FILE: a screenshot once the window has stopped
# changing, that is two shots in a row are the same (5 s at most): a page or
# box just shown may still be getting its first frame.
shoot_settled() {
  local previous="$2.previous.png"
  shoot "$1" "$previous"
  for _ in $(seq 50); do
    sleep 0.1
    shoot "$1" "$2"
    [ "$(compare -metric AE "$previous" "$2" null: 2>&1)" = 0 ] && { rm -f "$previous"; return 0; }
    mv "$2" "$previous"
  done
  fail "the window $1 never settled for a screenshot"
}

# update_as_a_user [AT]: from the welcome page, Next (Alt+S) to the
# installation data, Next again to run the update, Return on the success box;
# the program must end with status 0. AT, a command, is called with the name
# of each stage as it is reached: welcome, data, progress (the update has
# just been started), success (the box is up, in $box).
update_as_a_user() {
  local at="${1:-:}"
  "$at" welcome
  next_page "the installation data"
  "$at" data
  xdotool key alt+s
  "$at" progress
  wait_for_box 300 "the success box"
  [ "$(xdotool getwindowname "$box")" = "$box_title" ] || fail "the box shown is not the success box"
  "$at" success
  focus "$box"
  xdotool key Return
  wait_for_exit "the success box"
}

# shoot WINDOW FILE: a screenshot of what the window shows (PNG).
shoot() { import -window "$1" "$2"; }

# hold: the program ($app_pid, every thread of it) stopped by SIGSTOP, once
# it is (a second at most, else status 1); release: going on again. Held, it
# cannot move on (end a step, show a box) however long a screenshot takes on
# a loaded machine, and its window keeps its last frame: nothing else draws
# it. Under strace a held thread shows as stopped by the tracer (t).
hold() {
  kill -STOP "$app_pid" 2>/dev/null || return 1
  local task state ok
  for _ in $(seq 100); do
    ok=1
    for task in /proc/"$app_pid"/task/*/stat; do
      state="$(sed 's/^.*) //' "$task" 2>/dev/null)"
      case "${state:0:1}" in T|t) ;; *) ok=0 ;; esac
    done
    [ "$ok" = 1 ] && return 0
    sleep 0.01
  done
  return 1
}
release() { kill -CONT "$app_pid" 2>/dev/null; }

# until_grown LOG MORE CONDITION...: until LOG (a traced run's) has grown by
# MORE lines from now, or CONDITION holds (5 minutes at most, else status 1).
# The program's own pace between two screenshots, whatever the machine's.
until_grown() {
  local log="$1" lines=$(($(wc -l <"$1") + $2))
  shift 2
  for _ in $(seq 3000); do
    [ "$(wc -l <"$log")" -ge "$lines" ] && return 0
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# read_text FILE: the text in a screenshot, read by OCR with the Spanish data
# (accents included).
read_text() { python3 "$drive_dir/screen.py" text "$1"; }

# need_tracing: skips (77) unless strace may trace processes here.
need_tracing() {
  need strace
  strace -qq -o /dev/null true 2>/dev/null || skip "strace cannot trace here"
}

# traced STRACE-ARGS... COMMAND...: strace -f runs COMMAND, in place of the
# shell: as a background job, $! is strace and the program its child. See
# need_tracing. LeakSanitizer cannot work under ptrace: a sanitizer build is
# checked for leaks by the runs that are not traced.
traced() {
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" exec strace -f -qq "$@"
}

# slowed MICROSECONDS LOG COMMAND...: runs COMMAND traced (so as the
# background job of start_wizard) with every mkdir and mkdirat of its
# processes delayed, and those calls logged in LOG with the folders their
# descriptors are open on (-y). The install makes each target's folders,
# from the root down, before writing it, so every file of the update then
# takes a moment: long enough to watch, not to wait for.
slowed() {
  traced --seccomp-bpf -y -o "$2" -e trace=mkdir,mkdirat -e inject=mkdir,mkdirat:delay_enter="$1" "${@:3}"
}

# until_first_file LOG FOLDER: until LOG of a slowed run shows FOLDER made
# (in the folder above it), that is the update's first file has begun (10 s
# at most); status 1 if it never does.
until_first_file() {
  local made="<$(dirname "$2")>, \"$(basename "$2")\""
  for _ in $(seq 200); do
    grep -qF -e "$made" -e "mkdir(\"$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}
