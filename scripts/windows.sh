#!/usr/bin/env bash
# Cross-builds the viewer for 64-bit Windows and packages it: sets up the
# MinGW-w64 toolchain, Wine and a static freeglut (scripts/setup.sh windows),
# then leaves build-windows/tumblecube.exe, a ZIP of the program's folder and
# an installer beside it.
#   windows.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/setup.sh windows
cmake --preset windows >/dev/null
cmake --build --preset windows --parallel "$(nproc)"
(cd build-windows && cpack >/dev/null)
echo "Windows build:      $root/build-windows/tumblecube.exe"
ls "$root"/build-windows/tumblecube-*-windows-x64.{zip,exe} | sed 's/^/Package:            /'
