#!/usr/bin/env bash
# run_as_nobody.sh [--gui] EXE ARGS...
# Runs a test executable as the unprivileged user nobody; with --gui, in the
# private GUI session of gui_session.sh. The checkout, and so the build, may
# lie in a folder that nobody cannot enter (root's home, any mktemp -d), so
# the executable and the session's script run from copies in a fresh folder
# that nobody may enter but not change. Exits 77 (skipped) without root or
# setpriv.
set -u
[ "$(id -u)" = 0 ] || { echo "skipped: needs root"; exit 77; }
command -v setpriv >/dev/null 2>&1 || { echo "skipped: no setpriv"; exit 77; }
work="$(mktemp -d -p /tmp run_as_nobody_XXXXXX)" || exit 1
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
launcher=()
if [ "${1:-}" = --gui ]; then
  shift
  cp "$(dirname "$0")/gui_session.sh" "$work/" || exit 1
  launcher=("$work/gui_session.sh")
fi
exe="$1"; shift
cp "$exe" "$work/" || exit 1
cd /tmp || exit 1
setpriv --reuid=nobody --regid=nogroup --clear-groups env -u TMPDIR HOME=/tmp \
  "${launcher[@]}" "$work/$(basename "$exe")" "$@"
