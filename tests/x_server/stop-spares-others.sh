#!/usr/bin/env bash
# A stop ends only what its start started. Pids are reused within minutes,
# so a stale server folder may name a process of someone else's: here a live
# process group of this test's own, named by the pid files of the folder's
# old layout and left over from a session that has ended. Stopping the
# folder, and starting and stopping a new session in it, leave it running.
#   stop-spares-others.sh TUMBLECUBE_X_SERVER_PROGRAM
set -euo pipefail
x_server=$1
source "$(dirname "$0")/../../harness/server_folder.sh"
source "$(dirname "$0")/watch-sessions.sh"
session=$(server_folder_name session)
display=$(server_folder_name display)
dir=$(mktemp -d "${TMPDIR:-/tmp}/tumblecube-stale.XXXXXX")
setsid sleep 300 &
victim=$!  # setsid runs sleep in a session of its own: its pid names the group
cleanup() {
    kill -- "-$victim" 2>/dev/null || true
    wait "$victim" 2>/dev/null || true
    "$x_server" stop "$dir" >/dev/null 2>&1 || true
    rm -rf "$dir"
}
trap cleanup EXIT
watch_sessions "$x_server" "$dir"  # after the victim starts, which would hold its pipe

fail() { echo "stop-spares-others: $*" >&2; exit 1; }
alive() { kill -0 "$victim" 2>/dev/null; }

"$x_server" start "$dir" openbox >/dev/null
cp "$dir/$session" "$dir/$session.kept"
"$x_server" stop "$dir"
# What the folder says now names another's process group, the session is gone.
mv "$dir/$session.kept" "$dir/$session"
for name in keeper xvfb openbox; do
    echo "$victim" >"$dir/$name.pid"
done
echo ":$victim" >"$dir/$display"
"$x_server" stop "$dir" || fail "stop failed on a stale folder"
alive || fail "stop signalled process group $victim, which it never started"
"$x_server" start "$dir" bare >/dev/null
"$x_server" stop "$dir"
alive || fail "a new session's start or stop signalled process group $victim"
echo "stop-spares-others: process group $victim survived every stop"
