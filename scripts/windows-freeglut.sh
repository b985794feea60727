#!/usr/bin/env bash
# Builds freeglut for Windows once, as a static library, into the user's
# cache, from the source of the freeglut this machine's Debian ships. Its
# source comes from the mirrors apt already uses, through an apt
# configuration of its own, so the machine's is left as it is. A mirror does not always serve the source of every revision, so
# where this one's is missing the same upstream release's source from
# another Debian release is taken.
#   windows-freeglut.sh   (scripts/setup.sh windows runs it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

version=$(dpkg-query -W -f='${source:Version}' freeglut3-dev 2>/dev/null ||
    apt-cache show --no-all-versions freeglut3-dev | sed -n 's/^Version: //p')
upstream=${version%-*}
cache=${XDG_CACHE_HOME:-$HOME/.cache}/tumblecube
prefix=$cache/freeglut-windows-$upstream
# scripts/windows.sh finds the current build through this link.
if [ -f "$prefix/lib/libglut.a" ]; then
    ln -sfn "$prefix" "$cache/freeglut-windows"
    exit 0
fi

echo "windows-freeglut: building freeglut $upstream for Windows in $prefix"
apt_dir=$(mktemp -d)
trap 'rm -rf "$apt_dir"' EXIT
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
# The source of this release, and else of the other releases it may be
# found in.
"$root/scripts/mirror-lines.sh" "$(. /etc/os-release && echo "$VERSION_CODENAME")" bookworm trixie |
    sed 's/^/deb-src /' >"$apt_dir/sources.list"
apt=(apt-get -q -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" -o APT::Sandbox::User=root)
"${apt[@]}" update >"$apt_dir/apt.log" 2>&1 || { cat "$apt_dir/apt.log" >&2; exit 1; }
candidates=$(
    echo "$version"
    apt-cache "${apt[@]:2}" showsrc freeglut 2>/dev/null | sed -n 's/^Version: //p' |
        grep -F "$upstream-" | sort -ruV || true
)
fetched=""
for candidate in $candidates; do
    if (cd "$apt_dir" && "${apt[@]}" source --download-only "freeglut=$candidate" >>apt.log 2>&1); then
        fetched=$candidate
        break
    fi
    rm -f "$apt_dir"/freeglut_*
done
[ -n "$fetched" ] || { cat "$apt_dir/apt.log" >&2; echo "windows-freeglut: no mirror serves freeglut $upstream's source" >&2; exit 1; }
dpkg-source --no-check -x "$apt_dir"/freeglut_*.dsc "$apt_dir/src" >/dev/null
# freeglut 3.4 asks for CMake 2.8's policies, which CMake 4 no longer has.
cmake -S "$apt_dir/src" -B "$apt_dir/build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_POLICY_VERSION_MINIMUM=3.5 \
    -DCMAKE_BUILD_TYPE=Release -DFREEGLUT_BUILD_SHARED_LIBS=OFF -DFREEGLUT_BUILD_STATIC_LIBS=ON \
    -DFREEGLUT_BUILD_DEMOS=OFF -DFREEGLUT_REPLACE_GLUT=ON -DCMAKE_INSTALL_PREFIX="$prefix.partial" \
    >"$apt_dir/build.log" 2>&1 &&
    cmake --build "$apt_dir/build" --parallel "$(nproc)" >>"$apt_dir/build.log" 2>&1 &&
    cmake --install "$apt_dir/build" >>"$apt_dir/build.log" 2>&1 ||
    { tail -n 30 "$apt_dir/build.log" >&2; exit 1; }
rm -rf "$prefix"
mv "$prefix.partial" "$prefix"
ln -sfn "$prefix" "$cache/freeglut-windows"
