#!/usr/bin/env bash
# Checks the Windows build beside the .exe: the program needs only Windows'
# own DLLs; it carries the program's icon, as Explorer, the taskbar and
# freeglut's window take it, and a version; the ZIP holds the program, its
# licence and its README; and the installer, the program it installs and its
# uninstaller show the same icon, as does the Start-menu entry, a shortcut to
# the program. Icons are compared pixel for pixel with the PNGs rendered from
# the SVG, at each size.
#   check-windows.sh BUILD_WINDOWS_DIR
set -euo pipefail
dir=${1:?usage: check-windows.sh BUILD_WINDOWS_DIR}
icons=$(cd "$(dirname "$0")/../../data/icons" && pwd)
fail() { echo "check-windows: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MAGICK_TEMPORARY_PATH=$work

system_dlls='ADVAPI32 GDI32 GLU32 KERNEL32 msvcrt OPENGL32 USER32 WINMM'
imports=$(x86_64-w64-mingw32-objdump -p "$dir/tumblecube.exe" | sed -n 's/^\s*DLL Name: \(.*\)\.dll$/\1/Ip')
[ -n "$imports" ] || fail "tumblecube.exe imports no DLL at all"
for dll in $imports; do
    [[ " ${system_dlls,,} " == *" ${dll,,} "* ]] || fail "tumblecube.exe needs $dll.dll, not part of Windows"
done

# The icon of group NAME (or the first group) in a Windows program: every
# size the program's icon has, each the PNG rendered at that size.
shows_the_icon() {  # file, what it is, [group name]
    local ico=$work/icon.ico sizes="" size frame differing
    wrestool -x -t 14 ${3:+-n "$3"} "$1" >"$ico" 2>/dev/null || true
    [ -s "$ico" ] || fail "$2 has no icon${3:+ named $3}"
    for frame in $(seq 0 $(($(identify "$ico" | wc -l) - 1))); do
        size=$(identify -format '%wx%h' "${ico}[$frame]")
        if [ "${size%x*}" != "${size#*x}" ] || [ ! -e "$icons/tumblecube-${size%x*}.png" ]; then
            fail "$2 has an icon of $size pixels, not one of the program's sizes"
        fi
        differing=$(compare -metric AE "${ico}[$frame]" "$icons/tumblecube-${size%x*}.png" null: 2>&1) || true
        # ImageMagick 7 follows the count with its share in brackets.
        [ "${differing%% *}" = 0 ] || fail "$2's icon of $size pixels differs from the program's in $differing pixels"
        sizes+=" ${size%x*}"
    done
    [ "$(tr ' ' '\n' <<<"$sizes" | sort -n | xargs)" = "16 32 48 64 128" ] ||
        fail "$2's icon has the sizes$sizes, not 16 32 48 64 128"
}
shows_the_icon "$dir/tumblecube.exe" tumblecube.exe GLUT_ICON

# The version resource's strings, as the file's properties show them.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
[ -n "$version" ] || fail "$dir/CMakeCache.txt names no CMAKE_PROJECT_VERSION"
strings=$(strings -el "$dir/tumblecube.exe")
resource_string() { { grep -A1 -xF "$1" <<<"$strings" || true; } | sed -n 2p; }
for pair in "ProductName=Tumblecube" "ProductVersion=$version" "FileVersion=$version" \
    "OriginalFilename=tumblecube.exe"; do
    said=$(resource_string "${pair%%=*}")
    [ "$said" = "${pair#*=}" ] || fail "tumblecube.exe's version resource has ${pair%%=*} \"$said\", not ${pair#*=}"
done
description=$(resource_string FileDescription)
[[ $description == Tumblecube,* ]] || fail "tumblecube.exe's description is \"$description\""

# The version resource's numbers, which the file's properties show as its
# file and product version and installers compare: its fixed part
# (VS_FIXEDFILEINFO), after its signature, holds the structure's version,
# then the file's and the product's, each as two little-endian words of two
# numbers, the more significant first. CMake's version is padded with 0s.
wrestool -x --raw -t 16 "$dir/tumblecube.exe" >"$work/version.res" 2>/dev/null || true
[ -s "$work/version.res" ] || fail "tumblecube.exe has no version resource"
read -ra bytes <<<"$(od -An -tx1 -v "$work/version.res" | tr -s ' \n' ' ')"
fixed=-1
for ((at = 0; at + 24 <= ${#bytes[@]}; at += 4)); do
    if [ "${bytes[*]:at:4}" = "bd 04 ef fe" ]; then
        fixed=$at
        break
    fi
done
[ "$fixed" -ge 0 ] || fail "tumblecube.exe's version resource has no fixed part (VS_FIXEDFILEINFO)"
word() {  # the 16-bit number at byte offset $1 of the fixed part
    local at=$((fixed + $1))
    echo $((16#${bytes[at + 1]}${bytes[at]}))
}
numbers() {  # the four numbers from the fixed part's byte offset $1
    echo "$(word $(($1 + 2))).$(word $1).$(word $(($1 + 6))).$(word $(($1 + 4)))"
}
padded=$version
while [ "$(tr -cd . <<<"$padded" | wc -c)" -lt 3 ]; do padded+=.0; done
for pair in "FILEVERSION=8" "PRODUCTVERSION=16"; do
    said=$(numbers "${pair#*=}")
    [ "$said" = "$padded" ] ||
        fail "tumblecube.exe's version resource has the numeric ${pair%%=*} $said, not $padded (CMake's $version)"
done

zip=$(ls "$dir"/tumblecube-*-windows-x64.zip) || fail "no ZIP in $dir"
listing=$(unzip -Z1 "$zip")
for file in tumblecube.exe LICENSE.txt README.txt; do
    grep -qx "[^/]*/$file" <<<"$listing" || fail "$zip lacks $file: $listing"
done
[ "$(wc -l <<<"$listing")" -eq 3 ] || fail "$zip holds more than the three files: $listing"
unzip -q -j "$zip" '*/tumblecube.exe' -d "$work/zip"
shows_the_icon "$work/zip/tumblecube.exe" "the ZIP's tumblecube.exe" GLUT_ICON

installer=$(ls "$dir"/tumblecube-*-windows-x64.exe 2>/dev/null) || {
    echo "check-windows: imports $(echo $imports); the ZIP holds $(echo $listing); no installer (no NSIS)"
    exit 0
}
shows_the_icon "$installer" "the installer"
# 7-Zip unpacks what the installer installs, and the uninstaller it writes.
sevenzip=$(command -v 7zz || command -v 7z) || fail "no 7-Zip to unpack the installer with"
"$sevenzip" x -y -o"$work/installed" "$installer" >/dev/null
shows_the_icon "$work/installed/tumblecube.exe" "the installed tumblecube.exe" GLUT_ICON
shows_the_icon "$work/installed/Uninstall.exe" "the uninstaller"
script=$(ls "$dir"/_CPack_Packages/*/NSIS/project.nsi)
grep -qF 'CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\Tumblecube.lnk" "$INSTDIR\.\tumblecube.exe"' "$script" ||
    fail "the installer's Start-menu entry is not a shortcut to tumblecube.exe"
echo "check-windows: imports $(echo $imports); the ZIP holds $(echo $listing); the icon at 16 to 128 px" \
    "on the program, the installer and the uninstaller; version $version, in numbers $padded"
