# Sourced by the scripts that read a server folder (.ci/run and
# tests/x_server/*.sh): the name that harness/server_folder.h gives each of
# its files, and the sessions' folders, as
#   server_folder_name NAME
server_folder_header=$(dirname "${BASH_SOURCE[0]}")/server_folder.h
server_folder_name() {
    local name
    name=$(sed -n "s/^constexpr const char\* $1 = \"\([^\"]*\)\";.*/\1/p" "$server_folder_header")
    [ -n "$name" ] || { echo "$server_folder_header names no $1" >&2; return 1; }
    echo "$name"
}
