#!/usr/bin/env bash
# gui_session.sh COMMAND...
# Runs COMMAND on a private X server (Xvfb) the size of a small real screen,
# 1024x768 in 24 bits, with GTK's animations off, and ends the server after
# it; COMMAND's status is this script's.
# - The server picks a free display itself (-displayfd), so sessions started
#   side by side, by this suite or by anything else on the machine, never
#   race for one (xvfb-run -a picks by looking at lock files first).
# - The server never resets (-noreset). By default it starts afresh once its
#   last client has gone, and a reset closes every connection still in its
#   setup: openbox, slow to start on a loaded machine, lost its connection
#   that way when the first wmctrl poll, which came and went before it,
#   was the last client.
# - With animations on, a change of state is drawn as a fade (a button
#   turning insensitive greys over some 200 ms), and a screenshot taken right
#   after it catches it half done, the more often the faster the machine. The
#   setting lives in a private XDG_CONFIG_HOME.
set -u
readonly ready_tenths=200  # how long the server may take to start
session="$(mktemp -d -p /tmp gui_session_XXXXXX)" || exit 1
xvfb_pid=""
trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$session"' EXIT
mkdir "$session/gtk-3.0" || exit 1
printf '[Settings]\ngtk-enable-animations=false\n' >"$session/gtk-3.0/settings.ini" || exit 1

# The server writes its display number to the file once it takes clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$session/display" >"$session/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq "$ready_tenths"); do
  grep -q '^[0-9]' "$session/display" 2>/dev/null && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$session/xvfb.log" >&2; echo "gui_session: Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
display="$(head -n 1 "$session/display")"
[ -n "$display" ] || { echo "gui_session: Xvfb named no display" >&2; exit 1; }

DISPLAY=":$display" XDG_CONFIG_HOME="$session" "$@"
status=$?
# A test that fails because the server went away says so.
if [ "$status" -ne 0 ] && ! kill -0 "$xvfb_pid" 2>/dev/null; then
  echo "gui_session: the X server on :$display ended during the test: $(tail -n 5 "$session/xvfb.log")" >&2
fi
exit "$status"
