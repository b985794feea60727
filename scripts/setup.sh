#!/usr/bin/env bash
# Installs the Debian packages that a purpose needs and are missing; does
# nothing slow when all of them are there.
#   setup.sh PURPOSE...
#     run       build and run the viewer (scripts/run.sh)
#     test      build and run the test suite (scripts/test.sh)
#     package   build the Debian package (cpack -G DEB)
#     bench     the benchmarks (bench/run.sh)
#     ci        what .ci/run adds: a second compiler and the fresh-machine check
set -euo pipefail

purposes="run, test, package, bench or ci"
run=(cmake g++ make freeglut3-dev libglu1-mesa-dev libgl-dev libgl1-mesa-dri xvfb x11-utils
    imagemagick)
package=(dpkg-dev file)
test=("${run[@]}" "${package[@]}" libgtest-dev libpng-dev libx11-dev libxtst-dev libxdamage-dev
    libxfixes-dev libxrandr-dev openbox xfwm4 dbus-daemon metacity kwin-x11 kwin-style-breeze i3-wm weston xwayland clang-format clang-tidy cppcheck desktop-file-utils appstream lintian)
bench=("${test[@]}" mesa-utils gnuplot-nox xdotool valgrind)
ci=("${test[@]}" clang git mmdebstrap)

[ $# -gt 0 ] || { echo "usage: setup.sh PURPOSE... ($purposes)" >&2; exit 2; }
wanted=()
for purpose in "$@"; do
    case $purpose in
    run | test | package | bench | ci) ;;
    *) echo "setup: unknown purpose '$purpose' ($purposes)" >&2; exit 2 ;;
    esac
    declare -n list=$purpose
    wanted+=("${list[@]}")
    unset -n list
done

missing=()
for package in $(printf '%s\n' "${wanted[@]}" | sort -u); do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [ "$status" = installed ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "setup: need root or sudo to install ${missing[*]}" >&2; exit 1; }
    as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
