#!/usr/bin/env bash
# Sets up, builds and runs the viewer: on the display if there is one, else
# in a private X server, saving what it drew (see show.sh).
#   run.sh [GLUT_OPTION...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}

"$root/scripts/setup.sh" run
# The viewer needs none of the tests' packages, so a build made here leaves
# the tests out; one that the test command configured keeps them.
testing=OFF
grep -qx 'BUILD_TESTING:BOOL=ON' "$build_dir/CMakeCache.txt" 2>/dev/null && testing=ON
BUILD_TARGET=tumblecube "$root/scripts/build.sh" -DBUILD_TESTING=$testing
exec "$root/scripts/show.sh" "$build_dir/tumblecube" "$@"
