#!/bin/sh
# run_in_tmpfs.sh SIZE COMMAND...
# Runs COMMAND in a mount namespace of its own with a fresh tmpfs of SIZE
# (mount's size=) at $QUORVANE_TMPFS_DIR, so that its free space is known to
# the byte. Exits 77 (skipped) where that cannot be set up: not root, or no
# unshare or tmpfs mount here.
size="$1"; shift
[ "$(id -u)" = 0 ] || { echo "skipped: needs root"; exit 77; }
command -v unshare >/dev/null 2>&1 || { echo "skipped: no unshare"; exit 77; }
unshare -m true 2>/dev/null || { echo "skipped: unshare -m refused"; exit 77; }
dir="$(mktemp -d)" || exit 1
unshare -m --propagation private sh -c '
  mount -t tmpfs -o size="$1",mode=0755 quorvane-test "$2" || { echo "skipped: no tmpfs"; exit 77; }
  export QUORVANE_TMPFS_DIR="$2"; shift 2; exec "$@"' sh "$size" "$dir" "$@"
rc=$?
rmdir "$dir"
exit $rc
