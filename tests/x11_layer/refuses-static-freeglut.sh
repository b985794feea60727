#!/usr/bin/env bash
# CMake refuses a static freeglut on X11, saying why: the desktop layer
# reaches freeglut's glutReshapeWindow behind its own through the dynamic
# linker.
#   refuses-static-freeglut.sh SOURCE_DIR
set -euo pipefail
source=${1:?usage: refuses-static-freeglut.sh SOURCE_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if cmake -S "$source" -B "$work" -DTUMBLECUBE_FREEGLUT_STATIC=ON -DBUILD_TESTING=OFF \
    >"$work/log" 2>&1; then
    echo "refuses-static-freeglut: CMake configured a static freeglut on X11" >&2
    exit 1
fi
grep -q "needs freeglut as a shared library" "$work/log" || {
    echo "refuses-static-freeglut: CMake failed without saying why:" >&2
    cat "$work/log" >&2
    exit 1
}
echo "refuses-static-freeglut: $(sed -n '/CMake Error/,/^$/p' "$work/log" | tr -s ' \n' ' ')"
