#!/usr/bin/env bash
# Starts or stops a private X server for the tests, the benchmarks and for
# running the viewer without a display, in one of the desktop environments
# users run the viewer in:
#   bare      Xvfb alone, no window manager
#   openbox   Xvfb under openbox
#   xfwm4     Xvfb under Xfce's window manager
#   metacity  Xvfb under GNOME's classic window manager
#   kwin      Xvfb under KDE Plasma's window manager, compositing
#   i3        Xvfb under the i3 tiling window manager
#   weston    Xwayland under a headless weston, as on a Wayland desktop
# The screen is 1280x1024 at 24 bits unless X_SCREEN gives another (as
# WxHxDEPTH). Each window manager runs with its own default configuration,
# kept with everything else of the server's in DIR: the display name, the
# environment's name, the pids and the logs. Sockets go in a short folder of
# their own under /tmp, named in DIR/runtime, since a socket's path may not
# pass 108 bytes and DIR may be deep.
#   x-server.sh start DIR [ENVIRONMENT]
#   x-server.sh stop DIR
set -euo pipefail

environments="bare openbox xfwm4 metacity kwin i3 weston mutter icewm fluxbox awesome"
usage() { echo "usage: $0 start DIR [${environments// /|}] | stop DIR" >&2; exit 2; }
[ $# -ge 2 ] || usage
command=$1
dir=$2
environment=${3:-bare}
timeout_seconds=${X_SERVER_TIMEOUT:-30}
screen=${X_SCREEN:-1280x1024x24}

fail() { echo "x-server: $*" >&2; exit 1; }

# Every program runs in a session of its own, so that stopping it ends what
# it started too (D-Bus and the services it activates), and it keeps its
# settings and caches in DIR and its sockets in the runtime folder.
launch() {
    local name=$1
    shift
    mkdir -p "$dir/home"
    : >"$dir/$name.log"  # what is waited for in it is this start's
    HOME=$dir/home XDG_CONFIG_HOME=$dir/home/.config XDG_CACHE_HOME=$dir/home/.cache \
        XDG_DATA_HOME=$dir/home/.local/share XDG_RUNTIME_DIR=$(cat "$dir/runtime") \
        NO_AT_BRIDGE=1 setsid "$@" >"$dir/$name.log" 2>&1 </dev/null &
    echo $! >"$dir/$name.pid"
}

# Waits for a condition, checked every 50 ms; fails if the program named by
# its pid file ends first or the time runs out.
wait_for() {
    local what=$1 name=$2
    shift 2
    local deadline=$((SECONDS + timeout_seconds))
    until "$@"; do
        kill -0 "$(cat "$dir/$name.pid")" 2>/dev/null ||
            fail "$name exited while waiting for $what: $(tail -n 20 "$dir/$name.log")"
        [ $SECONDS -lt $deadline ] ||
            fail "timed out after ${timeout_seconds}s waiting for $what: $(tail -n 20 "$dir/$name.log")"
        sleep 0.05
    done
}

start_xvfb() {
    rm -f "$dir/ready"
    mkfifo "$dir/ready"
    # Xvfb writes its display number to the fd given to -displayfd once it
    # accepts connections; that is the signal waited for. Opened for reading
    # and writing, the pipe does not wait for a writer.
    exec 3<>"$dir/ready"
    launch xvfb Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset
    local number=""
    if ! read -r -t "$timeout_seconds" number <&3 || [ -z "$number" ]; then
        cat "$dir/xvfb.log" >&2 || true
        fail "timed out after ${timeout_seconds}s waiting for Xvfb to report its display"
    fi
    exec 3>&-
    rm -f "$dir/ready"
    echo ":$number" >"$dir/display"
}

# weston starts Xwayland on the first connection to the display it reports
# in its log, and its own window manager for it.
start_weston() {
    local size=${screen%x*}
    # Xwayland makes its socket there and fails if the folder is missing.
    mkdir -p /tmp/.X11-unix
    chmod 1777 /tmp/.X11-unix 2>/dev/null || true
    launch weston weston --backend=headless-backend.so --width="${size%x*}" --height="${size#*x}" \
        --xwayland --idle-time=0 --socket=wayland-tumblecube
    wait_for "weston to report its X display" weston grep -q 'xserver listening on display' "$dir/weston.log"
    grep -o 'xserver listening on display :[0-9]*' "$dir/weston.log" | grep -o ':[0-9]*$' >"$dir/display"
}

window_manager_named() {
    local check
    check=$(DISPLAY=$(cat "$dir/display") xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null) &&
        [[ $check == *"window id"* ]]
}

# Maps a probe window and says whether the window manager shows it within
# two seconds; the probe is closed again either way.
probe_window_shown() {
    local name=x-server-probe shown=1 tries=0 state
    xev -name "$name" -geometry 64x64+0+0 >/dev/null 2>&1 &
    local probe=$!
    until state=$(xwininfo -name "$name" 2>/dev/null) && [[ $state == *"IsViewable"* ]]; do
        tries=$((tries + 1))
        [ $tries -lt 40 ] || { shown=0; break; }
        sleep 0.05
    done
    kill "$probe" 2>/dev/null || true
    wait "$probe" 2>/dev/null || true
    for ((tries = 0; tries < 40; tries++)); do
        xwininfo -name "$name" >/dev/null 2>&1 || break
        sleep 0.05
    done
    [ $shown -eq 1 ]
}

# An EWMH window manager names its check window on the root window early in
# its start, and openbox drops the map requests of windows that come after
# that while it is still starting. So it is ready once it shows a window
# mapped then. The desktops' own window managers find their settings over
# D-Bus.
start_window_manager() {
    local -x DISPLAY
    DISPLAY=$(cat "$dir/display")
    case $environment in
    openbox) launch openbox openbox --sm-disable ;;
    xfwm4) launch xfwm4 dbus-run-session -- xfwm4 --sm-client-disable ;;
    metacity) launch metacity dbus-run-session -- metacity ;;
    kwin) launch kwin dbus-run-session -- kwin_x11 ;;
    mutter) launch mutter dbus-run-session -- mutter --x11 --replace ;;
    icewm) launch icewm icewm ;;
    fluxbox) launch fluxbox fluxbox ;;
    awesome) launch awesome awesome ;;
    i3)
        # As a user keeps it once the first start's wizard has written it,
        # less the autostart of the machine's desktop programs.
        mkdir -p "$dir/home/.config/i3"
        sed '/i3-config-wizard/d; /dex --autostart/d' /etc/i3/config >"$dir/home/.config/i3/config"
        launch i3 i3
        ;;
    weston) ;;
    esac
    wait_for "$environment to set _NET_SUPPORTING_WM_CHECK" "$environment" window_manager_named
    wait_for "$environment to show a new window" "$environment" probe_window_shown
}

# Whether a process still runs: a zombie has ended, whoever is yet to reap it.
running() {
    local state
    state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) && [ "$state" != Z ]
}

# Ends a program's whole session: TERM, then KILL if it outlives the timeout.
stop_session() {
    local pidfile=$dir/$1.pid
    [ -f "$pidfile" ] || return 0
    local pid
    pid=$(cat "$pidfile")
    rm -f "$pidfile"
    kill -- "-$pid" 2>/dev/null || return 0
    local deadline=$((SECONDS + timeout_seconds))
    while running "$pid" && [ $SECONDS -lt $deadline ]; do
        sleep 0.05
    done
    if running "$pid"; then
        echo "x-server: $1 outlived TERM for ${timeout_seconds}s: $(ps -o pid=,stat=,args= -s "$pid" | tr '\n' ';')" >&2
    fi
    kill -9 -- "-$pid" 2>/dev/null || true
}

case $command in
start)
    [[ " $environments " == *" $environment "* ]] || usage
    "$0" stop "$dir"
    mkdir -p "$dir"
    echo "$environment" >"$dir/environment"
    mktemp -d /tmp/tumblecube-x.XXXXXX >"$dir/runtime"
    if [ "$environment" = weston ]; then
        start_weston
    else
        start_xvfb
    fi
    [ "$environment" = bare ] || start_window_manager
    echo "x-server: $(cat "$dir/display") ready ($environment)"
    ;;
stop)
    for name in openbox xfwm4 metacity kwin i3 weston mutter icewm fluxbox awesome xvfb; do
        stop_session "$name"
    done
    rm -f "$dir/display"
    if [ -f "$dir/runtime" ]; then
        rm -rf "$(cat "$dir/runtime")"
        rm -f "$dir/runtime"
    fi
    ;;
*) usage ;;
esac
