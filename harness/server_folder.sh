# Sourced by the scripts that read a server folder (.ci/run and
# tests/x_server/*.sh): the name that harness/server_folder.h gives each of
# its files, and the sessions' folders, as
#   server_folder_name NAME
# and the pid of the keeper of the session in a folder, the one process that
# holds the folder's lock open, or nothing where none does, as
#   server_folder_keeper FOLDER
server_folder_header=$(dirname "${BASH_SOURCE[0]}")/server_folder.h
server_folder_name() {
    local name
    name=$(sed -n "s/^constexpr const char\* $1 = \"\([^\"]*\)\";.*/\1/p" "$server_folder_header")
    [ -n "$name" ] || { echo "$server_folder_header names no $1" >&2; return 1; }
    echo "$name"
}
server_folder_keeper() {
    local lock fd pid
    lock=$1/$(server_folder_name lock) || return 1
    for fd in /proc/[0-9]*/fd/*; do
        if [ "$(readlink "$fd" 2>/dev/null)" = "$lock" ]; then
            pid=${fd#/proc/}
            echo "${pid%%/*}"
            return
        fi
    done
}
