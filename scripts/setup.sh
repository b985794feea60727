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
#     web       build the page for the browser (scripts/web.sh) and test it
#               in Chromium
#     ci        what .ci/run adds: a second compiler, the fresh-machine check
#               and the Windows build
set -euo pipefail

purposes="run, test, desktops, package, bench, windows, web or ci"
run=(cmake g++ make freeglut3-dev libglu1-mesa-dev libgl-dev libgl1-mesa-dri xvfb x11-utils
    imagemagick)
package=(dpkg-dev file)
# Every desktop environment's packages, from its row in tests/desktops.conf.
root=$(cd "$(dirname "$0")/.." && pwd)
mapfile -t desktops < <(awk -F'|' '!/^[[:space:]]*(#|$)/ { print $2 }' "$root/tests/desktops.conf" | xargs -n 1)
test=("${run[@]}" "${package[@]}" "${desktops[@]}" libgtest-dev libpng-dev libx11-dev libxtst-dev
    libxdamage-dev libxfixes-dev libxrandr-dev clang-format clang-tidy cppcheck desktop-file-utils
    appstream lintian)
bench=("${test[@]}" mesa-utils gnuplot-nox xdotool valgrind)
windows=(cmake make dpkg-dev g++-mingw-w64-x86-64-posix wine64 nsis)
web=(cmake make emscripten chromium)
# npm comes with some builds of node (NodeSource's), and from Debian with
# Debian's.
command -v npm >/dev/null || web+=(npm)
ci=("${test[@]}" "${windows[@]}" "${web[@]}" clang git mmdebstrap)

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

install_missing() {
    local missing=() package status
    for package in $(printf '%s\n' "${wanted[@]}" | sort -u); do
        status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
        [ "$status" = installed ] || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    echo "setup: installing ${missing[*]}"
    local as_root=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "setup: need root or sudo to install ${missing[*]}" >&2; exit 1; }
        as_root=(sudo)
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${as_root[@]}" apt-get update -q
    "${as_root[@]}" apt-get install -y -q --no-install-recommends --no-upgrade "${missing[@]}"
}

# freeglut for Windows, as a static library, from the source of the freeglut
# this machine's Debian ships. Its source comes from the mirrors apt already
# uses, through an apt configuration of its own, so the machine's is left as
# it is. A mirror does not always serve the source of every revision, so
# where this one's is missing the same upstream release's source from
# another Debian release is taken.
build_windows_freeglut() {
    local version upstream cache prefix apt_dir own
    version=$(dpkg-query -W -f='${source:Version}' freeglut3-dev 2>/dev/null ||
        apt-cache show --no-all-versions freeglut3-dev | sed -n 's/^Version: //p')
    upstream=${version%-*}
    cache=${XDG_CACHE_HOME:-$HOME/.cache}/tumblecube
    prefix=$cache/freeglut-windows-$upstream
    # scripts/windows.sh finds the current build through this link.
    if [ -f "$prefix/lib/libglut.a" ]; then
        ln -sfn "$prefix" "$cache/freeglut-windows"
        return 0
    fi

    echo "setup: building freeglut $upstream for Windows in $prefix"
    apt_dir=$(mktemp -d)
    trap 'rm -rf "$apt_dir"' RETURN
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    own=$(. /etc/os-release && echo "$VERSION_CODENAME")
    apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' |
        awk -v own="$own" '$2 ~ "^" own "(-updates|-security)?$" {
            print "deb-src " $0
            for (i = split("bookworm trixie", other, " "); i > 0; i--)
                if (other[i] != own && $2 == own) { $2 = other[i]; print "deb-src " $0; $2 = own }
        }' | sort -u >"$apt_dir/sources.list"
    local apt=(apt-get -q -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
        -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" -o APT::Sandbox::User=root)
    "${apt[@]}" update >"$apt_dir/apt.log" 2>&1 || { cat "$apt_dir/apt.log" >&2; exit 1; }
    local candidates
    candidates=$(
        echo "$version"
        apt-cache "${apt[@]:2}" showsrc freeglut 2>/dev/null | sed -n 's/^Version: //p' |
            grep -F "$upstream-" | sort -ruV || true
    )
    local fetched=""
    for candidate in $candidates; do
        if (cd "$apt_dir" && "${apt[@]}" source --download-only "freeglut=$candidate" >>apt.log 2>&1); then
            fetched=$candidate
            break
        fi
        rm -f "$apt_dir"/freeglut_*
    done
    [ -n "$fetched" ] || { cat "$apt_dir/apt.log" >&2; echo "setup: no mirror serves freeglut $upstream's source" >&2; exit 1; }
    dpkg-source --no-check -x "$apt_dir"/freeglut_*.dsc "$apt_dir/src" >/dev/null
    cmake -S "$apt_dir/src" -B "$apt_dir/build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DFREEGLUT_BUILD_SHARED_LIBS=OFF -DFREEGLUT_BUILD_STATIC_LIBS=ON \
        -DFREEGLUT_BUILD_DEMOS=OFF -DFREEGLUT_REPLACE_GLUT=ON -DCMAKE_INSTALL_PREFIX="$prefix.partial" \
        >"$apt_dir/build.log" 2>&1 &&
        cmake --build "$apt_dir/build" --parallel "$(nproc)" >>"$apt_dir/build.log" 2>&1 &&
        cmake --install "$apt_dir/build" >>"$apt_dir/build.log" 2>&1 ||
        { tail -n 30 "$apt_dir/build.log" >&2; exit 1; }
    rm -rf "$prefix"
    mv "$prefix.partial" "$prefix"
    ln -sfn "$prefix" "$cache/freeglut-windows"
}

install_missing
if [[ " $* " == *" windows "* || " $* " == *" ci "* ]]; then
    build_windows_freeglut
fi
