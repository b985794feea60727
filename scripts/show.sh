#!/usr/bin/env bash
# Shows a built viewer. With a display it opens the window there. Without one
# it runs the viewer in a private X server for a few seconds and saves what it
# drew in FRAME_DIR (default: frames beside the viewer): tumblecube.png, one
# frame, and tumblecube.gif, the spin.
#   show.sh VIEWER [GLUT_OPTION...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
viewer=${1:?usage: show.sh VIEWER [GLUT_OPTION...]}
shift

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    exec "$viewer" "$@"
fi

out=${FRAME_DIR:-$(dirname "$viewer")/frames}
mkdir -p "$out"
server=$(mktemp -d)
viewer_pid=""
xvfb_pid=""
# Both are this shell's own children, not yet waited for, so their pids
# still name them.
cleanup() {
    local pid
    for pid in $viewer_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$server"
}
trap cleanup EXIT
# Xvfb writes its display number to the fd given to -displayfd once it takes
# connections. Opened for reading and writing, the pipe does not wait for a
# writer.
mkfifo "$server/ready"
exec 3<>"$server/ready"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$server/xvfb.log" 2>&1 </dev/null &
xvfb_pid=$!
read -r -t 30 number <&3 || { cat "$server/xvfb.log" >&2; echo "show: Xvfb reported no display in 30 s" >&2; exit 1; }
exec 3>&-
export DISPLAY=:$number

echo "No display found: running Tumblecube in a virtual X server ($DISPLAY)."
"$viewer" "$@" &
viewer_pid=$!

window=""
deadline=$((SECONDS + 30))
until window=$(xwininfo -name Tumblecube 2>/dev/null | awk '/Window id:/ {print $4}') && [ -n "$window" ]; do
    kill -0 "$viewer_pid" 2>/dev/null || { echo "show: the viewer exited early" >&2; exit 1; }
    [ $SECONDS -lt $deadline ] || { echo "show: no Tumblecube window appeared within 30 s" >&2; exit 1; }
    sleep 0.1
done

sleep 1  # let it spin a little before the first picture
import -window "$window" "$out/tumblecube.png"
for i in $(seq -w 0 23); do
    import -window "$window" "$out/spin-$i.png"
    sleep 0.05
done
convert -delay 8 -loop 0 "$out"/spin-*.png "$out/tumblecube.gif"
rm -f "$out"/spin-*.png

echo "Frame saved:        $out/tumblecube.png"
echo "Spin animation:     $out/tumblecube.gif"
