# Sourced by the server tool's tests: runs COMMAND every 0.1 s until it
# succeeds, for SECONDS times TUMBLECUBE_TIME_SCALE at most, and fails as its
# last try does.
#   wait_until SECONDS COMMAND...
wait_until() {
    local tries
    tries=$(awk -v s="$1" -v scale="${TUMBLECUBE_TIME_SCALE:-1}" 'BEGIN { print int(10 * s * scale + 0.5) }')
    shift
    for _ in $(seq "$tries"); do
        "$@" && return 0
        sleep 0.1
    done
    "$@"
}
