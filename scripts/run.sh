#!/usr/bin/env bash
# Sets up, builds and runs the viewer. With a display it opens the window
# there. Without one it runs the viewer in a private X server for a few
# seconds and saves what it drew: a PNG frame, and an animated GIF of the
# spin.
#   run.sh [GLUT_OPTION...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}

"$root/scripts/setup.sh" run
"$root/scripts/build.sh"
viewer=$build_dir/tumblecube

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    exec "$viewer" "$@"
fi

out=$build_dir/frames
server=$build_dir/run-x
mkdir -p "$out"
"$root/scripts/x-server.sh" start "$server" >/dev/null
viewer_pid=""
cleanup() {
    [ -n "$viewer_pid" ] && kill "$viewer_pid" 2>/dev/null
    "$root/scripts/x-server.sh" stop "$server"
}
trap cleanup EXIT
DISPLAY=$(cat "$server/display")
export DISPLAY

echo "No display found: running Tumblecube in a virtual X server ($DISPLAY)."
"$viewer" "$@" &
viewer_pid=$!

window=""
for _ in $(seq 100); do
    window=$(xwininfo -name Tumblecube 2>/dev/null | awk '/Window id:/ {print $4}') && [ -n "$window" ] && break
    kill -0 "$viewer_pid" 2>/dev/null || { echo "run: the viewer exited early" >&2; exit 1; }
    sleep 0.1
done
[ -n "$window" ] || { echo "run: no Tumblecube window appeared within 10 s" >&2; exit 1; }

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
