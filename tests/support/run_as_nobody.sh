#!/usr/bin/env bash
# run_as_nobody.sh [LAUNCHER... --] EXE ARGS...
# Runs a test executable as the unprivileged user nobody, through LAUNCHER
# (xvfb-run and its options, say) when one is given. The checkout, and so
# the build, may lie in a folder that nobody cannot enter (root's home, any
# mktemp -d), so the executable runs from a copy in a fresh folder that nobody
# may enter but not change. Exits 77 (skipped) without root or setpriv.
set -u
[ "$(id -u)" = 0 ] || { echo "skipped: needs root"; exit 77; }
command -v setpriv >/dev/null 2>&1 || { echo "skipped: no setpriv"; exit 77; }
launcher=()
if [[ " $* " == *" -- "* ]]; then
  while [ "$1" != "--" ]; do launcher+=("$1"); shift; done
  shift
fi
exe="$1"; shift
work="$(mktemp -d -p /tmp run_as_nobody_XXXXXX)" || exit 1
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
cp "$exe" "$work/" || exit 1
cd /tmp || exit 1
setpriv --reuid=nobody --regid=nogroup --clear-groups env -u TMPDIR HOME=/tmp \
  "${launcher[@]}" "$work/$(basename "$exe")" "$@"
