#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite, in the build of a CMake
# preset (default: "default", in build/). The tests start the X servers and
# the window manager they need themselves.
#   test.sh [PRESET] [DESKTOPS] [CMAKE_ARG...]
# DESKTOPS, a word, runs the end-to-end suite in those rows or sets of
# tests/desktops.conf only, parted by ";": "test.sh sanitize core" runs what
# CI's sanitizer build runs. Without it the suite runs in every row.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
preset=${1:-default}
shift || true
desktops=
if [ $# -gt 0 ] && [[ $1 != -* ]]; then
    desktops=$1
    shift
fi
cd "$root"

if [ "$preset" = web ]; then
    # The page in the browser, built by Emscripten.
    [ -z "$desktops" ] || { echo "test: the web build runs in no desktop environment" >&2; exit 2; }
    "$root/scripts/setup.sh" web
    source "$root/scripts/emscripten-env.sh"
    # Both browsers unless this run's arguments name one: an earlier run's
    # choice does not stay in the cache.
    configure=(emcmake cmake -UTUMBLECUBE_WEB_BROWSERS)
else
    "$root/scripts/setup.sh" test
    # Given each time, so that an earlier run's choice does not stay in the cache.
    configure=(cmake "-DTUMBLECUBE_E2E_DESKTOPS=$desktops")
fi
"${configure[@]}" --preset "$preset" -DBUILD_TESTING=ON "$@" >/dev/null
cmake --build --preset "$preset" --parallel "$(nproc)"
ctest --preset "$preset" --parallel "$(nproc)"
