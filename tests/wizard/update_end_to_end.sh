#!/usr/bin/env bash
# The real program on a sample installation, driven as a user would: Next
# (Alt+S) to the installation data, Next again to install, Return on the
# success box; the program ends with status 0, the store records 1.1.8 and no
# temporary copy is left. Run under xvfb-run.
# Usage: update_end_to_end.sh EXE MAKE_SAMPLE_INSTALL MANIFEST
set -u
exe="$1" make_install="$2" manifest="$3"
source "$(dirname "$0")/../support/drive_wizard.sh"

sandbox="$(mktemp -d /tmp/update_e2e_XXXXXX)"
trap 'chmod -R u+w "$sandbox" 2>/dev/null; rm -rf "$sandbox"' EXIT
"$make_install" "$sandbox" --manifest "$manifest" --version 1.1.7 >/dev/null || { echo "FAIL: no sample installation" >&2; exit 1; }
export HKLM_REGISTRY_FILE="$sandbox/hklm.reg" TMP="$sandbox/tmp"

start_wizard "$exe"
update_as_a_user

grep -qi '"Ver"=dword:00010001' "$HKLM_REGISTRY_FILE" || { echo "FAIL: Ver not 1.1" >&2; exit 1; }
grep -qi '"Rev"=dword:00000008' "$HKLM_REGISTRY_FILE" || { echo "FAIL: Rev not 8" >&2; exit 1; }
left=$(find "$TMP" -name 'tu_*' | wc -l)
[ "$left" -eq 0 ] || { echo "FAIL: $left temporary copies left" >&2; exit 1; }
echo "ok: Next, Next, Return; exit status 0; the store records 1.1.8; no temporary copy left"
