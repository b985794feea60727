#!/usr/bin/env bash
# Checks the Windows build beside the .exe: the program needs only Windows'
# own DLLs, and the ZIP holds the program, its licence and its README.
#   check-windows.sh BUILD_WINDOWS_DIR
set -euo pipefail
dir=${1:?usage: check-windows.sh BUILD_WINDOWS_DIR}
fail() { echo "check-windows: $*" >&2; exit 1; }

system_dlls='ADVAPI32 GDI32 GLU32 KERNEL32 msvcrt OPENGL32 USER32 WINMM'
imports=$(x86_64-w64-mingw32-objdump -p "$dir/tumblecube.exe" | sed -n 's/^\s*DLL Name: \(.*\)\.dll$/\1/Ip')
[ -n "$imports" ] || fail "tumblecube.exe imports no DLL at all"
for dll in $imports; do
    [[ " ${system_dlls,,} " == *" ${dll,,} "* ]] || fail "tumblecube.exe needs $dll.dll, not part of Windows"
done

zip=$(ls "$dir"/tumblecube-*-windows-x64.zip) || fail "no ZIP in $dir"
listing=$(unzip -Z1 "$zip")
for file in tumblecube.exe LICENSE.txt README.txt; do
    grep -qx "[^/]*/$file" <<<"$listing" || fail "$zip lacks $file: $listing"
done
[ "$(wc -l <<<"$listing")" -eq 3 ] || fail "$zip holds more than the three files: $listing"
echo "check-windows: imports $(echo $imports); the ZIP holds $(echo $listing)"
