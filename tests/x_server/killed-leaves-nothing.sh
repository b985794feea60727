#!/usr/bin/env bash
# A test of the server tool that is killed outright, as CTest kills one that
# runs out of its time, leaves no session running: the watcher it started
# stops its session, whose X server ends with its keeper, and removes its
# folder.
#   killed-leaves-nothing.sh TUMBLECUBE_X_SERVER_PROGRAM
set -euo pipefail
x_server=$1 here=$(dirname "$0")
source "$here/../../harness/server_folder.sh"
source "$here/wait-until.sh"
served=$(server_folder_name served)
dir=$(mktemp -d "${TMPDIR:-/tmp}/tumblecube-killed.XXXXXX")
fail() { echo "killed-leaves-nothing: $*" >&2; exit 1; }

# The test to kill: a script in a process group of its own, as CTest runs
# one, that starts a session in a folder of its own and then waits.
setsid bash -c '
    source "$1/watch-sessions.sh"
    watch_sessions "$2" "$3/folders"
    "$2" start "$3/folders/session" bare >/dev/null && touch "$3/started"
    exec sleep 600' killed "$here" "$x_server" "$dir" </dev/null &
group=$!  # setsid makes it the leader of a new group, which is this script's to signal
cleanup() {
    if [ -n "$group" ]; then
        kill -9 -- "-$group" 2>/dev/null || true
        wait "$group" 2>/dev/null || true
    fi
    "$x_server" stop "$dir/folders/session" >/dev/null 2>&1 || true
    rm -rf "$dir"
}
trap cleanup EXIT

wait_until 60 test -e "$dir/started" || fail "the session did not start"
display=$(cat "$dir/folders/session/$served")
# The keeper, by its pid and the time it started, so that its end is read
# without a signal.
keeper=$(server_folder_keeper "$dir/folders/session")
[ -n "$keeper" ] || fail "found no keeper holding the session's lock"
started_at() { cut -d' ' -f22 "/proc/$1/stat" 2>/dev/null; }
keeper_started=$(started_at "$keeper")

kill -9 -- "-$group"
wait "$group" 2>/dev/null || true
group=
listening() { grep -q "/tmp/.X11-unix/X${display#:}\$" /proc/net/unix; }
# The display's socket or lock, where no server listens on it (another may
# take the number meanwhile).
left_files() {
    listening && return
    local file
    for file in "/tmp/.X11-unix/X${display#:}" "/tmp/.X${display#:}-lock"; do
        [ -e "$file" ] && echo "$file"
    done
}
ended() {
    [ "$(started_at "$keeper")" != "$keeper_started" ] && ! listening &&
        [ -z "$(left_files)" ] && [ ! -e "$dir/folders" ]
}
wait_until 30 ended || true  # each part of the end is judged below
[ "$(started_at "$keeper")" != "$keeper_started" ] || fail "the killed test's session kept its keeper ($keeper)"
! listening || fail "the killed test's session kept its X server ($display)"
[ -z "$(left_files)" ] || fail "the killed test's session left $(left_files | xargs)"
[ ! -e "$dir/folders" ] || fail "the killed test's folder was left: $(ls "$dir/folders")"
echo "killed-leaves-nothing: the killed test's session ended, its X server ($display) with it, and its folder went"
