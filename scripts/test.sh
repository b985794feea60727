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

if [ "$preset" = web ]; then
    # The page in the browser, built by Emscripten.
    "$root/scripts/setup.sh" web
    source "$root/scripts/emscripten-env.sh"
    configure=(emcmake cmake)
else
    "$root/scripts/setup.sh" test
    configure=(cmake)
fi
"${configure[@]}" --preset "$preset" -DBUILD_TESTING=ON "$@" >/dev/null
cmake --build --preset "$preset" --parallel "$(nproc)"
ctest --preset "$preset" --parallel "$(nproc)"
