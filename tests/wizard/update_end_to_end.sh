#!/usr/bin/env bash
# The real program on a sample installation, driven as a user would: Next
# (Alt+S) to the installation data, Next again to install, Return on the
# success box; the program ends with status 0, the store records 1.1.8 and no
# temporary copy is left. Run under gui_session.sh.
# Usage: update_end_to_end.sh EXE MAKE_SAMPLE_INSTALL MANIFEST
set -u
exe="$1" make_install="$2" manifest="$3"
source "$(dirname "$0")/../support/drive_wizard.sh"

sandbox="$(mktemp -d /tmp/update_e2e_XXXXXX)"
trap 'chmod -R u+w "$sandbox" 2>/dev/null; rm -rf "$sandbox"' EXIT
sample_installation "$sandbox"

start_wizard "$exe"
update_as_a_user

recorded_update || fail "the update did not record 1.1.8"
left=$(find "$TMP" -name 'tu_*' | wc -l)
[ "$left" -eq 0 ] || fail "$left temporary copies left"
echo "ok: Next, Next, Return; exit status 0; the store records 1.1.8; no temporary copy left"
