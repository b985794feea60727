#!/usr/bin/env bash
# Installs the Debian packages that a purpose needs and are missing; does
# nothing slow when all of them are there.
#   setup.sh PURPOSE...
#     run       build and run the viewer (scripts/run.sh)
#     test      build and run the test suite (scripts/test.sh)
#     desktops  the window managers and servers of every desktop environment
#               the suite runs in (tests/desktops.conf); part of "test"
#     package   build the Debian package (cpack -G DEB)
#     bench     the benchmarks (bench/run.sh)
#     windows   cross-build the Windows .exe and test it under Wine
#               (scripts/windows.sh); also builds freeglut for Windows once,
#               from Debian's source package, into the user's cache
#               (scripts/windows-freeglut.sh)
#     web       build the page for the browser (scripts/web.sh) and test it
#               in Chromium and Firefox, beside the desktop's picture drawn
#               by Mesa
#     ci        what .ci/run adds: a second compiler, the fresh-machine check,
#               the Windows build, and Python for reading CTest's JUnit files
set -euo pipefail

purposes="run, test, desktops, package, bench, windows, web or ci"
run=(cmake g++ make freeglut3-dev libglu1-mesa-dev libgl-dev libgl1-mesa-dri xvfb x11-utils
    imagemagick)
package=(dpkg-dev file)
# Every desktop environment's packages, from its row in tests/desktops.conf,
# read as CMake reads it; a malformed row stops the set-up here.
root=$(cd "$(dirname "$0")/.." && pwd)
rows=$(awk -f "$root/tests/desktops.awk" "$root/tests/desktops.conf")
mapfile -t desktops < <(awk -F'|' '$1 == "row" { print $3 }' <<<"$rows" | xargs -n 1)
test=("${run[@]}" "${package[@]}" "${desktops[@]}" libgtest-dev libpng-dev libx11-dev libxtst-dev
    libxcomposite-dev libxdamage-dev libxfixes-dev libxrandr-dev libxi-dev clang-format clang-tidy
    cppcheck desktop-file-utils appstream lintian librsvg2-bin)
bench=("${test[@]}" mesa-utils gnuplot-nox xdotool valgrind)
# 64-bit Wine is wine64 up to Debian 13 and wine from then on: "a|b" names
# the first that the release packages.
windows=(cmake make dpkg-dev g++-mingw-w64-x86-64-posix "wine64|wine" nsis imagemagick icoutils 7zip)
# The page's tests draw the desktop's picture too, as the program runs.
# Chromium's sandbox needs user namespaces, which a kernel or a chroot may
# refuse an ordinary user; its setuid sandbox (chromium-sandbox) serves there.
web=("${run[@]}" emscripten chromium chromium-sandbox firefox-esr)
# npm comes with some builds of node (NodeSource's), and from Debian with
# Debian's.
command -v npm >/dev/null || web+=(npm)
ci=("${test[@]}" "${windows[@]}" "${web[@]}" clang git mmdebstrap python3)

[ $# -gt 0 ] || { echo "usage: setup.sh PURPOSE... ($purposes)" >&2; exit 2; }
wanted=()
for purpose in "$@"; do
    case $purpose in
    run | test | desktops | package | bench | windows | web | ci) ;;
    *) echo "setup: unknown purpose '$purpose' ($purposes)" >&2; exit 2 ;;
    esac
    declare -n list=$purpose
    wanted+=("${list[@]}")
    unset -n list
done

installed() {
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null || true)" = installed ]
}

# The first of the names "a|b" that is installed, or else that the release
# packages; nothing when it packages none.
choose() {
    local name
    for name in ${1//|/ }; do
        installed "$name" && { echo "$name"; return 0; }
    done
    local policy
    for name in ${1//|/ }; do
        policy=$(apt-cache policy "$name" 2>/dev/null)
        if [[ $policy =~ Candidate:\ [^\(] ]]; then
            echo "$name"
            return 0
        fi
    done
}

install_missing() {
    local missing=() package name status
    for package in $(printf '%s\n' "${wanted[@]}" | sort -u); do
        name=$package
        [[ $package == *"|"* ]] && name=$(choose "$package")
        [ -n "$name" ] && installed "$name" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local as_root=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "setup: need root or sudo to install ${missing[*]}" >&2; exit 1; }
        as_root=(sudo)
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${as_root[@]}" apt-get update -q
    local chosen=()
    for package in "${missing[@]}"; do
        name=$(choose "$package")
        if [ -n "$name" ]; then
            chosen+=("$name")
        elif [ "$package" = "wine64|wine" ]; then
            echo "setup: this Debian release packages no 64-bit Wine (neither wine64 nor wine):" \
                "the Windows build can be made, but not tested under Wine" >&2
        else
            echo "setup: this Debian release packages none of ${package//|/, }" >&2
            exit 1
        fi
    done
    [ ${#chosen[@]} -eq 0 ] && return 0
    echo "setup: installing ${chosen[*]}"
    "${as_root[@]}" apt-get install -y -q --no-install-recommends --no-upgrade "${chosen[@]}"
}

install_missing
if [[ " $* " == *" windows "* || " $* " == *" ci "* ]]; then
    "$root/scripts/windows-freeglut.sh"
fi
