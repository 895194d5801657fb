#!/usr/bin/env bash
# Boxes closed only by input meant for them: the real program under a window
# manager, on sample installations, with the update slowed. While the update
# runs, Return and Space are typed and a click is made where the box's button
# will be; the box that follows must still be up a second later, and only a
# key typed once it is up closes it. So for the success box, and for a failed
# update: its error box (a target made immutable fails its write), and then,
# with the same input made while the rollback runs, the box of the copies that
# could not be put back (a target already written is made immutable too).
# Where each box's button lies is learnt first from a run that clicks it.
# Run under gui_session.sh. Usage: boxes_end_to_end.sh EXE MAKE_SAMPLE_INSTALL MANIFEST
set -u
exe="$1" make_install="$2" manifest="$3"
source "$(dirname "$0")/../support/drive_wizard.sh"
need_tracing
need chattr xwininfo
mkdir_delay_us=4000    # per folder creation: the update takes a few seconds
fsync_delay_us=100000  # per flush: the rollback's restores take a few seconds
written_first='full/Velmora.exe'    # the update's first file, there before
fails_late='full/Docs/Licencia.txt'  # near the end of the first table, there before
button_inset_x=45 button_inset_y=25  # a box's (rightmost) button, from its lower right corner

work="$(mktemp -d /tmp/boxes_e2e_XXXXXX)"
trap 'chattr -R -i "$work" 2>/dev/null; chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
start_window_manager

# new_install NAME: a fresh sample installation in $sandbox, the program's
# environment pointing into it.
new_install() {
  sandbox="$work/$1"
  sample_installation "$sandbox"
  log="$sandbox/trace.log"
}

# next_twice: Next to the installation data, Next to install.
next_twice() {
  xdotool key alt+s
  sleep 0.7
  [ "$(windows)" -eq 1 ] || fail "a message box after the first Next (a check failed?)"
  xdotool key alt+s
}

# start_slowed [STRACE-ARGS...]: the wizard with its folder creations slowed
# and logged in $log (with whatever else the arguments trace), stepped to its
# update, until the update's first file has begun.
start_slowed() {
  start_wizard traced --seccomp-bpf -y -o "$log" -e inject=mkdir,mkdirat:delay_enter=$mkdir_delay_us "$@" "$exe"
  next_twice
  until_first_file "$log" "$sandbox/full" || fail "the update wrote no file"
}

# fail_late_and_keep_first: the late target cannot be written (the update
# fails there), and the first one, once written, cannot be put back.
fail_late_and_keep_first() {
  chattr +i "$sandbox/$fails_late" || fail "cannot make $fails_late immutable"
  start_slowed -e trace=mkdir,mkdirat,fsync -e inject=fsync:delay_enter=$fsync_delay_us
  # A second file begun: the first one is written.
  until_first_file "$log" "$sandbox/full/Modules" || fail "the update did not go on to a second file"
  chattr +i "$sandbox/$written_first" || fail "cannot make $written_first immutable"
}

# button_of: where the button of the box $box lies on the screen (X, Y).
button_of() {
  local info left top width height
  info="$(xwininfo -id "$box")"  # its client area on the screen, inside the frame
  left=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
  top=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
  width=$(sed -n 's/.*Width: *//p' <<<"$info")
  height=$(sed -n 's/.*Height: *//p' <<<"$info")
  X=$((left + width - button_inset_x)) Y=$((top + height - button_inset_y))
}

# click_box WHAT: clicks the button of the box up now, which must close it;
# its position goes to ${WHAT}_x and ${WHAT}_y.
click_box() {
  button_of
  printf -v "${1}_x" '%s' "$X"
  printf -v "${1}_y" '%s' "$Y"
  xdotool mousemove "$X" "$Y" click 1
  for _ in $(seq 150); do
    xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -qx "$box" || return 0
    sleep 0.1
  done
  fail "a click at $X,$Y (the $1 box's button, learnt) did not close it"
}

# impatient WHAT: Return and Space typed, and a click at the learnt button of
# the box WHAT, while no box is up yet: the program is held still meanwhile,
# so that however slow the machine its update cannot end first.
impatient() {
  local x="${1}_x" y="${1}_y"
  hold || fail "the program was not held for the input"
  # The X server's focus, set directly: through the window manager it would
  # wait for the program, which runs no event loop during the rollback.
  xdotool windowfocus "$win"
  xdotool key Return space Return space
  xdotool mousemove "${!x}" "${!y}" click 1
  [ -z "$(new_boxes)" ] || fail "a box showed before the input was made"
  release
}

# new_boxes: the program's visible windows but the wizard and the box last
# answered (whose window may stay mapped while the rollback runs no loop).
answered=""
new_boxes() { xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -vx -e "$win" -e "${answered:-none}"; }

# wait_for_new_box WHAT: until a box other than the one last answered shows
# (30 s at most); its id in $box.
wait_for_new_box() {
  for _ in $(seq 300); do
    box=$(new_boxes | head -n 1)
    [ -n "$box" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "the program ended before $1"
    sleep 0.1
  done
  fail "no $1"
}

# box_stays TITLE WHAT: the box that shows next (its id in $box) is titled
# TITLE and is still up a second later; then Return, typed now, closes it.
box_stays() {
  wait_for_new_box "the $2 box"
  [ "$(xdotool getwindowname "$box")" = "$1" ] || fail "the box shown is not the $2 box"
  local shown="$box"
  sleep 1
  xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -qx "$shown" \
    || fail "the $2 box closed by itself: input made before it showed reached it"
  focus "$box"
  xdotool key Return
  answered="$box"
}

# until_rollback: until the rollback's first flush shows in $log.
until_rollback() {
  for _ in $(seq 200); do
    grep -q '^[0-9]* *fsync(' "$log" && return 0
    sleep 0.05
  done
  fail "no rollback began"
}

# Learning: the success box's button, clicked.
new_install learn-success
start_wizard "$exe"
next_twice
wait_for_box 300 "the success box"
click_box success
wait_for_exit "a click on the success box"

# Learning: the error box's and the kept-copies box's buttons, clicked.
new_install learn-failure
fail_late_and_keep_first
wait_for_new_box "the error box"
click_box error
answered="$box"
wait_for_new_box "the kept-copies box"
click_box kept
wait_for_exit "a click on the kept-copies box"

# The success box stays.
answered=""
new_install success
start_slowed -e trace=mkdir,mkdirat
impatient success
box_stays "$box_title" success
wait_for_exit "Return on the success box"
recorded_update || fail "the update did not record 1.1.8"

# The error box stays, and so does the kept-copies box after input made
# during the rollback.
answered=""
new_install failure
fail_late_and_keep_first
impatient error
box_stays ERROR error
until_rollback
impatient kept
box_stays ERROR kept-copies
wait_for_exit "Return on the kept-copies box"
ls "$TMP"/tu_* >/dev/null 2>&1 || fail "the copy that could not be put back is not kept"
echo "ok: the success, error and kept-copies boxes stayed up through input made before they showed"
