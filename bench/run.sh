#!/usr/bin/env bash
# Builds the project and runs a benchmark in a private 1920x1080 X server.
#   bench/run.sh frame-rate [--runs=N] [--seconds=S]
#   bench/run.sh endurance [--minutes=M] [--sample=S]
#   bench/run.sh memcheck
#   bench/run.sh web [--runs=N] [--warm=N] [--seconds=S]
# Results go to build/bench-results: a table as Markdown and CSV, for the
# frame rate a PNG chart, for memcheck valgrind's log, for the web build a
# table. Any wait that runs out fails the benchmark.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
what=${1:-}
shift || true
case $what in
frame-rate | endurance | memcheck | web) ;;
*) echo "usage: bench/run.sh frame-rate|endurance|memcheck|web [OPTION...]" >&2; exit 2 ;;
esac

# The web build in headless Chromium, with the browser tests' own client.
if [ "$what" = web ]; then
    "$root/scripts/web.sh" >/dev/null
    client=$root/build-web/tests/web
    npm ci --no-audit --no-fund --ignore-scripts --prefix "$client" >/dev/null
    node "$root/bench/web_page.mjs" --web="$root/build-web" --floor="$root/bench/web" --client="$client" \
        --out="$build/bench-results" "$@"
    echo "Results: $build/bench-results/web.md"
    exit 0
fi

"$root/scripts/setup.sh" bench
(cd "$root" && cmake --preset default >/dev/null && cmake --build --preset default --parallel "$(nproc)" >/dev/null)
out=$build/bench-results
mkdir -p "$out"

server=$build/bench-x
x_server=$build/harness/tumblecube-x-server
X_SCREEN=1920x1080x24 "$x_server" start "$server" >/dev/null
trap '"$x_server" stop "$server"' EXIT
DISPLAY=$(cat "$server/display")
export DISPLAY

case $what in
frame-rate)
    "$build/bench/frame_rate" --viewer="$build/tumblecube" --floor="$build/bench/floor" \
        --cube-floor="$build/bench/cube_floor" --gears="$(command -v glxgears)" --out="$out" "$@"
    gnuplot -e "data='$out/frame_rate.dat'; output='$out/frame_rate.png'" "$root/bench/frame_rate.gp"
    echo "Results: $out/frame_rate.md, $out/frame_rate.csv, $out/frame_rate.png"
    ;;
endurance)
    status=0
    "$build/bench/endurance" --viewer="$build/tumblecube" --out="$out" "$@" || status=$?
    echo "Results: $out/endurance.md, $out/endurance.csv"
    exit $status
    ;;
memcheck)
    log=$out/memcheck.log
    status=0
    "$build/bench/memcheck_session" --viewer="$build/tumblecube" --log="$log" || status=$?
    errors=$(grep -oP 'ERROR SUMMARY: \K[0-9]+' "$log" | tail -n 1)
    # An error is the program's own when the innermost frame of its stack,
    # past valgrind's own allocator, is in the program's source: a leak of
    # memory that Mesa allocated on main's behalf is Mesa's.
    own=$(awk '
        /^==[0-9]+== [A-Z]/ {top = ""; next}
        /^==[0-9]+== +(at|by) / && top == "" && !/vgpreload/ {top = $0; if (top ~ /main\.cpp/) n++}
        END {print n + 0}' "$log")
    echo "memcheck: ${errors:-no} errors in all, $own in the program's own code; log in $log"
    [ "$status" -eq 0 ] && [ "$own" -eq 0 ]
    ;;
esac
