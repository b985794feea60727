#!/usr/bin/env bash
# Builds the viewer for the browser from the same src/main.cpp, with warnings
# as errors: sets up Emscripten (scripts/setup.sh web), then leaves the page
# in build-web/: index.html, tumblecube.js and tumblecube.wasm, to be served
# as static files by any web server.
#   web.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/setup.sh web
source scripts/emscripten-env.sh
emcmake cmake --preset web >/dev/null
cmake --build --preset web --parallel "$(nproc)"
echo "Web build:          $root/build-web/index.html"
echo "Serve the folder:   for example, python3 -m http.server --directory build-web 8000"
