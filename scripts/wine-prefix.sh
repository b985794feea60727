#!/usr/bin/env bash
# Makes or removes a Wine prefix of the tests' own, for running the Windows
# build. Making one takes Wine's own set-up, waited for until its server has
# finished, within a deadline.
#   wine-prefix.sh make DIR
#   wine-prefix.sh remove DIR
set -euo pipefail
command=${1:-}
dir=${2:-}
[ -n "$dir" ] || { echo "usage: $0 make|remove DIR" >&2; exit 2; }
wine=${WINE:-/usr/lib/wine/wine64}
wineserver=${WINESERVER:-/usr/lib/wine/wineserver}
timeout_seconds=${WINE_PREFIX_TIMEOUT:-120}
export WINEPREFIX=$dir WINEDEBUG=-all
unset DISPLAY  # no window of its own during set-up

case $command in
make)
    "$0" remove "$dir"
    mkdir -p "$dir"
    if ! timeout "$timeout_seconds" "$wine" wineboot --init >"$dir.log" 2>&1 ||
        ! timeout "$timeout_seconds" "$wineserver" --wait; then
        tail -n 20 "$dir.log" >&2
        echo "wine-prefix: could not make a Wine prefix in $dir within ${timeout_seconds}s" >&2
        exit 1
    fi
    echo "wine-prefix: $dir ready"
    ;;
remove)
    [ -d "$dir" ] || exit 0
    timeout "$timeout_seconds" "$wineserver" --kill 2>/dev/null || true
    timeout "$timeout_seconds" "$wineserver" --wait 2>/dev/null || true
    # Debian's Wine keeps its server's socket in a folder of its own under
    # TMPDIR, which the prefix names: it goes with the prefix.
    server_dir=""
    [ -f "$dir/wineserver" ] && server_dir=$(head -c 64 "$dir/wineserver")
    rm -rf "$dir"
    if [[ $server_dir =~ ^wine-[A-Za-z0-9]+$ ]]; then
        rm -rf "${TMPDIR:-/tmp}/$server_dir"
        if [ -e "${TMPDIR:-/tmp}/$server_dir" ]; then
            echo "wine-prefix: could not remove Wine's server folder ${TMPDIR:-/tmp}/$server_dir" >&2
            exit 1
        fi
    fi
    ;;
*)
    echo "usage: $0 make|remove DIR" >&2
    exit 2
    ;;
esac
