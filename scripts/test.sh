#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite, in the build of a CMake
# preset (default: "default", in build/). The tests start the X servers and
# the window manager they need themselves.
#   test.sh [PRESET] [CMAKE_ARG...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
preset=${1:-default}
shift || true
cd "$root"

"$root/scripts/setup.sh" test
cmake --preset "$preset" -DBUILD_TESTING=ON "$@" >/dev/null
cmake --build --preset "$preset" --parallel "$(nproc)"
ctest --preset "$preset" --parallel "$(nproc)"
