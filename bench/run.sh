#!/usr/bin/env bash
# Builds the project and runs a benchmark in a private 1920x1080 X server.
#   bench/run.sh frame-rate [--runs=N] [--seconds=S]
#   bench/run.sh endurance [--minutes=M] [--sample=S]
# Results go to build/bench-results: a table as Markdown and CSV, and for the frame
# rate a PNG chart.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}
what=${1:-}
shift || true

"$root/scripts/setup.sh" bench
"$root/scripts/build.sh" >/dev/null
out=$build_dir/bench-results
mkdir -p "$out"

server=$build_dir/bench-x
X_SCREEN=1920x1080x24 "$root/scripts/x-server.sh" start "$server" >/dev/null
trap '"$root/scripts/x-server.sh" stop "$server"' EXIT
DISPLAY=$(cat "$server/display")
export DISPLAY

case $what in
frame-rate)
    "$build_dir/bench/frame_rate" --viewer="$build_dir/tumblecube" --floor="$build_dir/bench/floor" \
        --gears="$(command -v glxgears)" --out="$out" "$@"
    gnuplot -e "data='$out/frame_rate.dat'; output='$out/frame_rate.png'" "$root/bench/frame_rate.gp"
    echo "Results: $out/frame_rate.md, $out/frame_rate.csv, $out/frame_rate.png"
    ;;
endurance)
    status=0
    "$build_dir/bench/endurance" --viewer="$build_dir/tumblecube" --out="$out" "$@" || status=$?
    echo "Results: $out/endurance.md, $out/endurance.csv"
    exit $status
    ;;
*)
    echo "usage: bench/run.sh frame-rate|endurance [OPTION...]" >&2
    exit 2
    ;;
esac
