#!/usr/bin/env bash
# A short session of the viewer under valgrind's memcheck in a private X
# server: it spins, is dragged, goes full screen and back, and quits with
# Escape. Passes when memcheck finds no error in the program's own code;
# errors inside Mesa, LLVM's generated code or the toolkit are counted, not
# judged.
#   bench/memcheck.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}

"$root/scripts/setup.sh" bench
"$root/scripts/build.sh" >/dev/null
out=$build_dir/bench-results
mkdir -p "$out"
log=$out/memcheck.log

server=$build_dir/memcheck-x
"$root/scripts/x-server.sh" start "$server" >/dev/null
trap '"$root/scripts/x-server.sh" stop "$server"' EXIT
DISPLAY=$(cat "$server/display")
export DISPLAY

valgrind --tool=memcheck --leak-check=full --track-origins=yes --num-callers=30 --log-file="$log" \
    "$build_dir/tumblecube" &
viewer=$!

deadline=$((SECONDS + 300))
until window=$(xdotool search --onlyvisible --name '^Tumblecube$' 2>/dev/null | head -n 1) && [ -n "$window" ]; do
    [ $SECONDS -lt $deadline ] || { echo "memcheck: no window within 300 s" >&2; exit 1; }
    kill -0 "$viewer" || { echo "memcheck: the viewer exited early" >&2; exit 1; }
    sleep 0.5
done
sleep 5  # spin a while
xdotool mousemove --window "$window" 250 250 mousedown 1 mousemove --window "$window" 320 300 \
    mousemove --window "$window" 200 180 mouseup 1
sleep 2
xdotool windowfocus --sync "$window" key F1
sleep 3
xdotool key F1
sleep 3
xdotool key Escape
status=0
wait "$viewer" || status=$?

errors=$(grep -oP 'ERROR SUMMARY: \K[0-9]+' "$log" | tail -n 1)
# An error is the program's own when the innermost frame of its stack, past
# valgrind's own allocator, is in the program's source: a leak of memory that
# Mesa allocated on main's behalf is Mesa's.
own=$(awk '
    /^==[0-9]+== [A-Z]/ {top = ""; next}
    /^==[0-9]+== +(at|by) / && top == "" && !/vgpreload/ {top = $0; if (top ~ /main\.cpp/) n++}
    END {print n + 0}' "$log")
echo "memcheck: exit status $status (1 expected after Escape); $errors errors in all, $own in the program's own code"
echo "memcheck: full log in $log"
[ "$status" -eq 1 ] && [ "$own" -eq 0 ]
