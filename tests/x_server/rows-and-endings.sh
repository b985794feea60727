#!/usr/bin/env bash
# The server tool starts any row of the desktops file; a row that cannot
# start here says why, in its program's words, with the status CTest counts
# as skipped, and the tests on it report themselves skipped with that
# reason, while a row that fails otherwise fails; a session whose window
# manager dies says what died and
# how, to every later test on it and to its stop, and leaves no socket or
# lock of its server in /tmp; a server that keeps a second display and
# leaves its lock behind, as mutter does, leaves nothing once stopped, even
# where its keeper was killed.
#   rows-and-endings.sh TUMBLECUBE_X_SERVER_PROGRAM E2E_TESTS VIEWER
set -euo pipefail
x_server=$1 e2e_tests=$2 viewer=$3
source "$(dirname "$0")/../../harness/server_folder.sh"
source "$(dirname "$0")/watch-sessions.sh"
source "$(dirname "$0")/wait-until.sh"
environment=$(server_folder_name environment)
display_file=$(server_folder_name display)
ended=$(server_folder_name ended)
home=$(server_folder_name home)
lock=$(server_folder_name lock)
served=$(server_folder_name served)
dir=$(mktemp -d "${TMPDIR:-/tmp}/tumblecube-rows.XXXXXX")
cleanup() {
    for session in "$dir"/*/; do
        [ -d "$session" ] && "$x_server" stop "$session" >/dev/null 2>&1
    done
    rm -rf "$dir"
}
trap cleanup EXIT
watch_sessions "$x_server" "$dir"
fail() { echo "rows-and-endings: $*" >&2; exit 1; }

# A row that runs on another row's server starts that row's session.
"$x_server" start "$dir/wine" wine-bare >/dev/null || fail "the row wine-bare did not start"
[ "$(cat "$dir/wine/$environment")" = bare ] || fail "wine-bare did not run on bare's server"
"$x_server" stop "$dir/wine" || fail "wine-bare's session did not stop cleanly"

# Rows of a file of this test's own: one whose server is a one-word command
# that names no row, and that no machine has; one whose window manager
# refuses an option of its command, as a window manager without an X11 mode
# refuses --x11; one whose window manager ends before it is ready for no
# reason it gives; one whose window manager kills itself once the session is
# ready; one whose X server ends once told to while the command that
# started it goes on, as a compositor's Xwayland may; and one whose server
# locks a free display beside its own in its own name and never unlocks it.
rows=$dir/desktops.conf
cat >"$rows" <<'ROWS'
astray | | nowhere | | |
refuses | | Xvfb | echo "Unknown option --x11" >&2; exit 1 | ewmh |
quits  | | Xvfb | echo "giving up" >&2; exit 1 | ewmh |
dying  | | Xvfb | sleep 1 && kill -9 $$ | server |
lost   | | Xvfb -displayfd 3 -screen 0 ${WIDTH}x${HEIGHT}x24 -nolisten tcp -noreset 3>"$HOME/number" & while [ ! -s "$HOME/number" ]; do sleep 0.05; done; echo "display :$(cat "$HOME/number")"; while [ ! -e "$HOME/end-it" ]; do sleep 0.05; done; kill $!; exec sleep 600 | | server |
second | | n=400; while [ -e /tmp/.X$n-lock -o -e /tmp/.X11-unix/X$n ]; do n=$((n + 1)); done; printf '%10d\n' $$ >/tmp/.X$n-lock; echo $n >"$HOME/second"; Xvfb -displayfd 3 -screen 0 ${WIDTH}x${HEIGHT}x24 -nolisten tcp -noreset 3>"$HOME/number" & while [ ! -s "$HOME/number" ]; do sleep 0.05; done; echo "display :$(cat "$HOME/number")"; wait | | server |
ROWS
export TUMBLECUBE_DESKTOPS=$rows
cannot_start=77
for row in astray refuses; do
    said=$("$x_server" start "$dir/$row" "$row" 2>&1) && status=0 || status=$?
    [ "$status" -eq "$cannot_start" ] ||
        fail "the start of $row, which cannot start, ended with status $status: $said"
    why=$(grep -o "$row cannot start here: .*" <<<"$said") ||
        fail "the start of $row did not say why it cannot start: $said"
    case $row in
    astray) grep -q "nowhere.*not found" <<<"$why" || fail "astray's start gave another reason: $why" ;;
    refuses) grep -q "Unknown option --x11" <<<"$why" || fail "refuses' start gave another reason: $why" ;;
    esac
    said=$(TUMBLECUBE_X_SERVER=$dir/$row TUMBLECUBE_BINARY=$viewer \
        "$e2e_tests" --gtest_filter=ViewerTest.SpinsWhileNothingIsPressed 2>&1) && status=0 || status=$?
    [ "$status" -eq 0 ] && grep -q "Skipped" <<<"$said" && grep -qF "$why" <<<"$said" ||
        fail "a test on $row did not report itself skipped, saying why (status $status): $said"
    "$x_server" stop "$dir/$row" || fail "the stop of $row, which never started, failed"
done
# A row whose window manager ends before it is ready, saying nothing of a
# refusal, fails its start.
said=$("$x_server" start "$dir/quits" quits 2>&1) && status=0 || status=$?
[ "$status" -eq 1 ] || fail "the start of quits ended with status $status, not 1: $said"
grep -q "giving up" <<<"$said" || fail "the failed start of quits did not show its log: $said"

"$x_server" start "$dir/dying" dying >/dev/null || fail "the row dying did not start"
display=$(cat "$dir/dying/$display_file")
wait_until 10 test -e "$dir/dying/$ended" || fail "the session did not notice its window manager die"
said=$(TUMBLECUBE_X_SERVER=$dir/dying TUMBLECUBE_BINARY=$viewer \
    "$e2e_tests" --gtest_filter=ViewerTest.SpinsWhileNothingIsPressed 2>&1) && status=0 || status=$?
[ "$status" -eq 1 ] || fail "a test on the ended session ended with status $status, not 1: $said"
grep -q "dying's window manager was killed by signal 9" <<<"$said" ||
    fail "a test on the ended session did not say what ended: $said"
if said=$("$x_server" stop "$dir/dying" 2>&1); then
    fail "the stop of a session whose window manager died passed"
fi
grep -q "dying's window manager was killed by signal 9" <<<"$said" ||
    fail "the stop did not say what ended: $said"
# Fails if the display's socket or lock is left, by the session named.
left_nothing_of() {
    local number=${1#:}
    for file in "/tmp/.X11-unix/X$number" "/tmp/.X$number-lock"; do
        # Another server may take the number since; not one of this test's.
        if [ -e "$file" ] && [ "$(stat -c %U "$file")" = "$(id -un)" ] &&
            ! grep -q "/tmp/.X11-unix/X$number\$" /proc/net/unix; then
            fail "$2 left $file"
        fi
    done
}
left_nothing_of "$display" "the ended session"
# A session whose X server ends while the row's command runs on says so.
"$x_server" start "$dir/lost" lost >/dev/null || fail "the row lost did not start"
touch "$dir/lost/$home/end-it"
wait_until 10 test -e "$dir/lost/$ended" || fail "the session did not notice its X server end"
if said=$("$x_server" stop "$dir/lost" 2>&1); then
    fail "the stop of a session whose X server ended passed"
fi
grep -q "lost's X server (:[0-9]*) closed the session's own connection" <<<"$said" ||
    fail "the stop did not say that the X server ended: $said"
# The second display's lock names the server's process, which never removes
# it: the session's stop does.
"$x_server" start "$dir/second" second >/dev/null || fail "the row second did not start"
second=/tmp/.X$(cat "$dir/second/$home/second")-lock
[ -e "$second" ] || fail "the row second made no lock for its second display"
# While the lock stands no server takes its number: it is still this test's.
"$x_server" stop "$dir/second" || { rm -f "$second"; fail "second's session did not stop cleanly"; }
[ ! -e "$second" ] || { rm -f "$second"; fail "the stopped session left its server's second display's $second"; }
# So does the stop of a session whose keeper was killed, and its server with
# it: the keeper is the one process that holds its folder's lock open.
"$x_server" start "$dir/orphan" second >/dev/null || fail "the row second did not start again"
second=/tmp/.X$(cat "$dir/orphan/$home/second")-lock
keeper=$(server_folder_keeper "$dir/orphan")
[ -n "$keeper" ] || { rm -f "$second"; fail "found no keeper holding $dir/orphan/$lock"; }
kill -9 "$keeper"
"$x_server" stop "$dir/orphan" >/dev/null 2>&1 || true  # it says the keeper's end
[ ! -e "$second" ] || { rm -f "$second"; fail "the stop after the keeper was killed left $second"; }
left_nothing_of "$(cat "$dir/orphan/$served")" "the stop after the keeper was killed"

echo "rows-and-endings: a row on another's server, rows that cannot start, a row that quits, a dying session, a lost X server and a server's second display each said so"
