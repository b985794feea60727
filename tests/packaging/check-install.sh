#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a desktop expects
# there: the binary, a valid menu entry, the icons, the manual page, and an
# AppStream entry that validates without an error or a warning and launches
# the menu entry.
#   check-install.sh BUILD_DIR
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

cmake --install "$build" --prefix "$stage" >/dev/null
status=0
for file in bin/tumblecube share/applications/tumblecube.desktop share/metainfo/tumblecube.metainfo.xml \
    share/icons/hicolor/scalable/apps/tumblecube.svg share/man/man1/tumblecube.1.gz \
    share/doc/tumblecube/copyright; do
    [ -e "$stage/$file" ] || { echo "not installed: $file"; status=1; }
done
[ -x "$stage/bin/tumblecube" ] || { echo "bin/tumblecube is not executable"; status=1; }
# The sizes the window's own icon has, for the menu to show the same.
for size in 16 32 48 64 128; do
    png=$stage/share/icons/hicolor/${size}x$size/apps/tumblecube.png
    file "$png" | grep -q ": PNG image data, $size x $size," ||
        { echo "no ${size}x$size PNG icon in the hicolor theme: $(file "$png")"; status=1; }
done

entry=$stage/share/applications/tumblecube.desktop
desktop-file-validate "$entry" || { echo "desktop-file-validate rejects $entry"; status=1; }
for line in 'Name=Tumblecube' 'Icon=tumblecube' 'Exec=tumblecube' 'Type=Application' \
    'StartupWMClass=Tumblecube'; do
    grep -qx "$line" "$entry" || { echo "the menu entry lacks $line"; status=1; }
done
grep -q '^Categories=.*Graphics;' "$entry" || { echo "the menu entry is not in Graphics"; status=1; }
grep -q '^Comment=.' "$entry" || { echo "the menu entry has no Comment"; status=1; }

metainfo=$stage/share/metainfo/tumblecube.metainfo.xml
if ! report=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) ||
    grep -qE '^[EW]:' <<<"$report"; then
    echo "appstreamcli finds fault with $metainfo:"
    echo "$report"
    status=1
fi
grep -q '<launchable type="desktop-id">tumblecube.desktop</launchable>' "$metainfo" ||
    { echo "the AppStream entry does not launch tumblecube.desktop"; status=1; }

[ $status -eq 0 ] && echo "install: all in place"
exit $status
