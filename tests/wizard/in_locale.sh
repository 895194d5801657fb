#!/usr/bin/env bash
# Runs a command under a locale (LANG and LC_ALL), or skips (77) when the
# locale is not generated here. Usage: in_locale.sh LOCALE COMMAND...
set -u
source "$(dirname "$0")/../support/drive_wizard.sh"
use_locale "$1"
shift
exec "$@"
