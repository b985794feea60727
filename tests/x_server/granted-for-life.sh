#!/usr/bin/env bash
# A session holds its X server as it was granted for its whole life: the
# first client that comes once the row has stood idle for longer than its
# X server's idle time (Xwayland's -terminate, which a compositor that
# starts it on demand gives it) is let in, shown the viewer, and served by
# the server that the session started with.
#   granted-for-life.sh TUMBLECUBE_X_SERVER_PROGRAM E2E_TESTS VIEWER ROW
set -euo pipefail
x_server=$1 e2e_tests=$2 viewer=$3 row=$4
source "$(dirname "$0")/../../harness/server_folder.sh"
source "$(dirname "$0")/watch-sessions.sh"
session_file=$(server_folder_name session)
cannot_start=$(server_folder_name cannotStart)
dir=$(mktemp -d "${TMPDIR:-/tmp}/tumblecube-granted.XXXXXX")
cleanup() {
    "$x_server" stop "$dir" >/dev/null 2>&1 || true
    rm -rf "$dir"
}
trap cleanup EXIT
watch_sessions "$x_server" "$dir"
fail() { echo "granted-for-life: $row: $*" >&2; exit 1; }

said=$("$x_server" start "$dir" "$row" 2>&1) && status=0 || status=$?
if [ "$status" -eq 77 ] && [ -s "$dir/$cannot_start" ]; then
    echo "$said"
    exit 77
fi
[ "$status" -eq 0 ] || fail "did not start: $said"
mark=$(cat "$dir/$session_file")
# The session's X server processes, "PID ARGUMENTS..." a line each: those
# carrying its mark whose program is an X server.
servers() {
    local proc
    for proc in /proc/[0-9]*; do
        if tr '\0' '\n' 2>/dev/null <"$proc/environ" | grep -qx "TUMBLECUBE_X_SESSION=$mark" &&
            grep -qE '^(Xwayland|Xvfb|Xorg)$' "$proc/comm" 2>/dev/null; then
            echo "${proc#/proc/} $(tr '\0' ' ' <"$proc/cmdline")"
        fi
    done
}
before=$(servers)
[ "$(wc -l <<<"$before")" -eq 1 ] && [ -n "$before" ] ||
    fail "the session runs not one X server but: ${before:-none}"
# The server's idle time: the seconds after -terminate, none where it is not
# a number (at once), and no end where it has no -terminate.
idle=$(awk '{ for (i = 2; i <= NF; i++) if ($i == "-terminate") print ($(i + 1) ~ /^[0-9]+$/ ? $(i + 1) : 0) }' <<<"$before")
margin=$(awk -v scale="${TUMBLECUBE_TIME_SCALE:-1}" 'BEGIN { print 5 * scale }')
echo "granted-for-life: $row's X server: $before; idle for ${idle:-0} s and $margin s more before its first client"
sleep "$(awk -v idle="${idle:-0}" -v margin="$margin" 'BEGIN { print idle + margin }')"

said=$(TUMBLECUBE_X_SERVER=$dir TUMBLECUBE_BINARY=$viewer \
    "$e2e_tests" --gtest_filter=ViewerTest.SpinsWhileNothingIsPressed 2>&1) ||
    fail "the first client after the idle time was not served: $said"
grep -q '\[       OK \]' <<<"$said" || fail "the first client after the idle time did not run: $said"
after=$(servers)
[ "$(cut -d' ' -f1 <<<"$after")" = "$(cut -d' ' -f1 <<<"$before")" ] ||
    fail "the X server that served the late client is not the session's first: ${after:-none}, not $before"
"$x_server" stop "$dir" || fail "did not stop cleanly"
echo "granted-for-life: $row let its first client in after the idle time, on the server it started with"
