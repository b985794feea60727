#!/usr/bin/env bash
# Checks that the files the headless run saved show the viewer: a PNG frame
# of 500 x 500 pixels whose corners are the light grey background and whose
# every pixel is either that grey or a pure face colour, with a face in view;
# and an animated GIF of several frames.
#   check-frame.sh PNG GIF
set -euo pipefail
png=${1:?usage: check-frame.sh PNG GIF}
gif=${2:?usage: check-frame.sh PNG GIF}
fail() { echo "check-frame: $*" >&2; exit 1; }

[ -s "$png" ] || fail "no frame at $png"
[ -s "$gif" ] || fail "no animation at $gif"
size=$(identify -format '%wx%h' "$png")
[ "$size" = 500x500 ] || fail "$png is $size, not 500x500"

for corner in 0,0 499,0 0,499 499,499; do
    colour=$(convert "$png" -format "%[hex:p{$corner}]" info:)
    [ "$colour" = EDEDED ] || fail "corner ($corner) of $png is #$colour, not the background #EDEDED"
done

# Pixel counts by colour, as "COUNT HEX" lines.
counts=$(convert "$png" -depth 8 -format '%c' histogram:info:- |
    sed -E 's/^ *([0-9]+):.*#([0-9A-F]{6}).*/\1 \2/')
stray=$(awk '$2 !~ /^(EDEDED|FF0000|00FF00|0000FF)$/ {n += $1} END {print n + 0}' <<<"$counts")
[ "$stray" -eq 0 ] || fail "$png has $stray pixels that are neither background nor a face colour"
faces=$(awk '$2 ~ /^(FF0000|00FF00|0000FF)$/ {n += $1} END {print n + 0}' <<<"$counts")
[ "$faces" -ge 10000 ] || fail "$png shows only $faces pixels of the cube"

frames=$(identify "$gif" | wc -l)
[ "$frames" -ge 10 ] || fail "$gif has $frames frames"
echo "check-frame: $png shows the cube ($faces face pixels on grey); $gif has $frames frames"
