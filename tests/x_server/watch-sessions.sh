# Sourced by the server tool's tests. CTest ends a test that runs out of its
# time by SIGKILL to the test's process group: no trap of the script runs,
# and the keepers of the sessions it started, each in a session of its own,
# would hold their X servers on. A watcher outside that group learns of the
# script's end by the end of a pipe that only the script and its children
# hold, then stops every session still kept in DIR or a folder of DIR, and
# removes DIR. The script's EXIT trap still stops them at once on any other
# end, which leaves the watcher nothing to do. A process the script starts
# in a session of its own after this call holds the pipe open until it ends.
#   watch_sessions X_SERVER DIR
watch_sessions() {
    exec {script_runs}> >(exec setsid bash -c '
        cat >/dev/null
        for session in "$2" "$2"/*/; do
            [ -d "$session" ] && "$1" stop "$session"
        done
        rm -rf "$2"' watcher "$1" "$2" >/dev/null 2>&1)
}
