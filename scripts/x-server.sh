#!/usr/bin/env bash
# Starts or stops a private Xvfb, optionally managed by openbox, for the tests,
# the benchmarks and for running the viewer without a display. Its screen is
# 1280x1024 at 24 bits unless X_SCREEN gives another (as WxHxDEPTH). State
# lives in DIR: the display name, the pids and the logs.
#   x-server.sh start DIR [--window-manager]
#   x-server.sh stop DIR
set -euo pipefail

usage() { echo "usage: $0 start DIR [--window-manager] | stop DIR" >&2; exit 2; }
[ $# -ge 2 ] || usage
command=$1
dir=$2
timeout_seconds=${X_SERVER_TIMEOUT:-30}

fail() { echo "x-server: $*" >&2; exit 1; }

start_xvfb() {
    mkdir -p "$dir"
    rm -f "$dir/display" "$dir/ready"
    mkfifo "$dir/ready"
    # Xvfb writes its display number to the fd given to -displayfd once it
    # accepts connections; that is the signal waited for.
    setsid Xvfb -displayfd 3 -screen 0 "${X_SCREEN:-1280x1024x24}" -nolisten tcp -noreset \
        3>"$dir/ready" >"$dir/xvfb.log" 2>&1 </dev/null &
    echo $! >"$dir/xvfb.pid"
    local number=""
    if ! read -r -t "$timeout_seconds" number <"$dir/ready" || [ -z "$number" ]; then
        cat "$dir/xvfb.log" >&2 || true
        fail "timed out after ${timeout_seconds}s waiting for Xvfb to report its display"
    fi
    rm -f "$dir/ready"
    echo ":$number" >"$dir/display"
}

start_window_manager() {
    local display
    display=$(cat "$dir/display")
    mkdir -p "$dir/config"
    DISPLAY=$display XDG_CONFIG_HOME="$dir/config" setsid openbox --sm-disable \
        >"$dir/openbox.log" 2>&1 </dev/null &
    echo $! >"$dir/openbox.pid"
    # An EWMH window manager is ready once it names its check window on the
    # root window.
    local deadline=$((SECONDS + timeout_seconds))
    until DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
        if [ $SECONDS -ge $deadline ]; then
            cat "$dir/openbox.log" >&2 || true
            fail "timed out after ${timeout_seconds}s waiting for openbox to set _NET_SUPPORTING_WM_CHECK"
        fi
        kill -0 "$(cat "$dir/openbox.pid")" 2>/dev/null || fail "openbox exited: $(cat "$dir/openbox.log")"
        sleep 0.05
    done
}

stop_process() {
    local pidfile=$1
    [ -f "$pidfile" ] || return 0
    local pid
    pid=$(cat "$pidfile")
    rm -f "$pidfile"
    kill "$pid" 2>/dev/null || return 0
    timeout "$timeout_seconds" tail --pid="$pid" -f /dev/null ||
        { kill -9 "$pid" 2>/dev/null || true; }
}

case $command in
start)
    "$0" stop "$dir"
    start_xvfb
    [ "${3:-}" = "--window-manager" ] && start_window_manager
    echo "x-server: $(cat "$dir/display") ready${3:+ with openbox}"
    ;;
stop)
    stop_process "$dir/openbox.pid"
    stop_process "$dir/xvfb.pid"
    rm -f "$dir/display"
    ;;
*) usage ;;
esac
