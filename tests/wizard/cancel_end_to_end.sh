#!/usr/bin/env bash
# Runs the wizard on the X display as a user would: the window appears with
# its title, Cancel (Alt+C), Yes on the question (Return), and the program
# ends with status 0. Run under gui_session.sh. Usage: cancel_end_to_end.sh EXE
set -u
source "$(dirname "$0")/../support/drive_wizard.sh"
# No registry store of a real installation: this run never reaches the checks.
export HKLM_REGISTRY_FILE=/nonexistent/hklm.reg

start_wizard "$1"
xdotool key alt+c
wait_for_box 50 "the question after Cancel"
xdotool key Return
wait_for_exit "Yes"
echo "ok: window shown, cancelled, exit status 0"
