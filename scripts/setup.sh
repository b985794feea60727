#!/usr/bin/env bash
# Installs the Debian packages that a purpose needs and are missing; does
# nothing slow when all of them are there.
#   setup.sh run|test|bench|package ...
set -euo pipefail

packages_for() {
    case $1 in
    run) echo cmake g++ make freeglut3-dev libglu1-mesa-dev libgl-dev libgl1-mesa-dri \
        xvfb x11-utils imagemagick ;;
    test) echo "$(packages_for run)" libgtest-dev libpng-dev libx11-dev libxtst-dev \
        libxdamage-dev libxfixes-dev openbox clang clang-format clang-tidy cppcheck valgrind \
        desktop-file-utils dpkg-dev file lintian ;;
    bench) echo "$(packages_for test)" mesa-utils gnuplot-nox xdotool ;;
    *) echo "setup: unknown purpose '$1' (run, test or bench)" >&2; return 2 ;;
    esac
}

wanted=()
for purpose in "$@"; do
    read -r -a list <<<"$(packages_for "$purpose")"
    wanted+=("${list[@]}")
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
