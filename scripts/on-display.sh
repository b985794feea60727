#!/usr/bin/env bash
# Runs a command on the X server that x-server.sh started in DIR.
#   on-display.sh DIR COMMAND [ARG...]
set -euo pipefail
dir=$1
shift
[ -s "$dir/display" ] || { echo "on-display: no X server running in $dir" >&2; exit 1; }
DISPLAY=$(cat "$dir/display")
export DISPLAY
exec "$@"
