#!/usr/bin/env bash
# Sets up, builds and runs the viewer: on the display if there is one, else
# in a private X server, saving what it drew (see show.sh).
#   run.sh [GLUT_OPTION...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

"$root/scripts/setup.sh" run
# The viewer needs none of the tests' packages, so a build made here leaves
# the tests out; one that the test command configured keeps them.
testing=OFF
grep -qx 'BUILD_TESTING:BOOL=ON' build/CMakeCache.txt 2>/dev/null && testing=ON
cmake --preset default -DBUILD_TESTING=$testing >/dev/null
cmake --build --preset default --parallel "$(nproc)" --target tumblecube
exec "$root/scripts/show.sh" "$root/build/tumblecube" "$@"
