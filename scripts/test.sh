#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite. The tests start the X
# servers and the window manager they need themselves.
#   test.sh [CMAKE_ARG...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}

"$root/scripts/setup.sh" test
"$root/scripts/build.sh" -DBUILD_TESTING=ON "$@"
cd "$build_dir"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
