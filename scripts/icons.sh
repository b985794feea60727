#!/usr/bin/env bash
# The icon's PNGs beside data/icons/tumblecube.svg, one for each size a
# desktop asks for, rendered from the SVG by librsvg (scripts/setup.sh test
# installs it). They are kept in the repository, so that building needs no
# SVG renderer; "check" renders them afresh and fails where a kept one no
# longer shows the SVG.
#   icons.sh           render them again, after changing the SVG
#   icons.sh check     compare each kept PNG with a fresh rendering
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
icons=$root/data/icons
sizes="16 32 48 64 128"

render() {  # size, output
    rsvg-convert --width "$1" --height "$1" --format png "$icons/tumblecube.svg" --output "$2"
}

case ${1:-} in
"")
    for size in $sizes; do
        render "$size" "$icons/tumblecube-$size.png"
    done
    ;;
check)
    fresh=$(mktemp -d)
    trap 'rm -rf "$fresh"' EXIT
    status=0
    for size in $sizes; do
        kept=$icons/tumblecube-$size.png
        [ -e "$kept" ] || { echo "icons: no $kept: run scripts/icons.sh"; status=1; continue; }
        render "$size" "$fresh/$size.png"
        # Releases of librsvg may shade an edge a level or two apart; a
        # changed shape or colour moves far more than that.
        differing=$(MAGICK_TEMPORARY_PATH=$fresh compare -metric AE -fuzz 3% "$kept" "$fresh/$size.png" null: 2>&1) ||
            true
        # ImageMagick 7 follows the count with its share in brackets.
        if [ "${differing%% *}" != 0 ]; then
            echo "icons: $kept differs from the SVG in $differing pixels: run scripts/icons.sh"
            status=1
        fi
    done
    [ $status -eq 0 ] && echo "icons: the PNGs at $sizes px show the SVG"
    exit $status
    ;;
*)
    echo "usage: icons.sh [check]" >&2
    exit 2
    ;;
esac
