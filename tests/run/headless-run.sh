#!/usr/bin/env bash
# The run command's path on a machine with no display: the built viewer shown
# with DISPLAY unset must save a frame of the cube and its spin.
#   headless-run.sh VIEWER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
viewer=${1:?usage: headless-run.sh VIEWER}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

env -u DISPLAY FRAME_DIR="$out" "$here/../../scripts/show.sh" "$viewer"
"$here/check-frame.sh" "$out/tumblecube.png" "$out/tumblecube.gif"
