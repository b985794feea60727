#!/usr/bin/env bash
# Proves the README's two commands on a fresh machine. It builds a pristine
# Debian root (minbase, with git and ca-certificates) of the release SUITE,
# bookworm (Debian 12) unless another is named, from the mirrors this
# machine's apt uses, and caches it. Into fresh copies of that root it clones
# the commit under test, into a folder 150 characters deep whose path holds
# spaces, and runs the commands as a newcomer would: in a login shell started
# from an empty environment, with no DISPLAY, as root, or with "user" as an
# ordinary user whose only privilege is sudo for apt-get, the first install
# included, with the clone in their home.
#   copy 1: the run command, a check of the frame it saved, then the test command
#   copy 2: the test command, then the run command (left out with "once")
# With "web", copy 1 then builds and tests the page for the browser too;
# with "web-only", copy 1 only builds and tests the page. With "rows=ROWS"
# the test command runs the end-to-end suite in those rows or sets of
# tests/desktops.conf only, as "scripts/test.sh default ROWS" does; it still
# installs every row's packages.
# Needs root. Each copy lives in mount and process namespaces of its own, so
# no mount and no process outlives it, whatever fails.
#   fresh-machine.sh [SUITE [once|both [root|user] [web|web-only] [rows=ROWS]]]
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
cache=${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/tumblecube
suite=${1:-bookworm}
orders=${2:-both}
newcomer=root home=/root web_steps=() web_only= test_command=scripts/test.sh
for word in "${@:3}"; do
    case $word in
    root) ;;
    user) newcomer=newcomer home=/home/newcomer ;;
    web) web_steps=(test-web 'scripts/test.sh web') ;;
    web-only) web_steps=(test-web 'scripts/test.sh web') web_only=1 ;;
    rows=?*) test_command="scripts/test.sh default '${word#rows=}'" ;;
    *) echo "fresh-machine: after the order come root or user, web or web-only, and rows=ROWS, not $word" >&2; exit 2 ;;
    esac
done
packages=git,ca-certificates
clone="$home/My projects/graphics/a viewer of cubes from a fresh machine/with a long path/and spaces in it/as a newcomer checks it out/in here/tumblecube.git"

fail() { echo "fresh-machine: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "needs root, to build the Debian root and enter it"
command -v mmdebstrap >/dev/null || fail "needs mmdebstrap (scripts/setup.sh ci installs it)"
commit=$(git -C "$source_dir" rev-parse HEAD) || fail "$source_dir is not a git clone"

# The archives of the suite at the mirrors this machine's apt is configured
# with: its own release's lines, renamed for another release.
mirror_lines() {
    "$source_dir/scripts/mirror-lines.sh" "$suite" | sed 's/^/deb /'
}
mirrors=$(mirror_lines)
[ -n "$mirrors" ] || fail "apt has no $suite archive configured to build the root from"

# The cached root is named after everything it is made from.
key=$(printf '%s\n' "$suite" "$packages" "$mirrors" | sha256sum | cut -c1-16)
tarball=$cache/debian-$suite-$key.tar
mkdir -p "$cache"
if [ ! -s "$tarball" ]; then
    echo "fresh-machine: building a pristine Debian root from $(awk '{print $2}' <<<"$mirrors" | sort -u | xargs)"
    rm -rf "$cache/debian-$suite"-*.tar "$cache/building-$key.tar"
    mapfile -t sources <<<"$mirrors"
    partial=$cache/building-$key.tar  # mmdebstrap picks the format by the name's ending
    if ! mmdebstrap --quiet --variant=minbase --include="$packages" "$suite" "$partial" \
        "${sources[@]}" >"$cache/mmdebstrap.log" 2>&1; then
        tail -n 20 "$cache/mmdebstrap.log" >&2
        rm -f "$partial"
        fail "could not build the Debian root (is the mirror reachable?); log in $cache/mmdebstrap.log"
    fi
    mv "$partial" "$tarball"
fi

# Downloaded packages are shared between copies; what is installed is not.
archives=$cache/apt-archives-$suite
mkdir -p "$archives/partial"
work=$(mktemp -d "${TMPDIR:-/var/tmp}/tumblecube-fresh.XXXXXX")
remove_work() {
    # Nothing is mounted from the host side, but never delete through a mount.
    if grep -q " $work/" /proc/mounts; then
        echo "fresh-machine: mounts are left under $work; not removing it" >&2
        return
    fi
    rm -rf --one-file-system "$work"
}
trap remove_work EXIT

# Clones the commit under test into a fresh copy of the root, as
# $clone, and runs a newcomer's commands there: COPY STEP... where
# each STEP is a label and a command line.
in_fresh_copy() {
    local copy=$work/$1
    shift
    mkdir -p "$copy"
    tar -xf "$tarball" -C "$copy"
    # The host's network: its name servers, and the authorities it trusts
    # for the registries' certificates (npm's, for the page's tests).
    cp /etc/resolv.conf "$copy/etc/resolv.conf"
    cp /etc/ssl/certs/ca-certificates.crt "$copy/etc/ssl/certs/ca-certificates.crt"
    mkdir -p "$copy/var/cache/apt/archives"
    git clone -q --no-local "$source_dir" "$copy$clone"
    git -C "$copy$clone" checkout -q "$commit"
    unshare --mount --pid --fork --propagation private \
        "$source_dir/scripts/fresh-copy.sh" "$copy" "$archives" "$clone" "$suite" "$newcomer" "$@"
    rm -rf --one-file-system "$copy"
}

check_frame='tests/run/check-frame.sh build/frames/tumblecube.png build/frames/tumblecube.gif'
echo "fresh-machine: testing commit $commit in pristine Debian $suite roots, as $newcomer"
if [ -n "$web_only" ]; then
    in_fresh_copy first "${web_steps[@]}"
    echo "fresh-machine: the page builds and passes its tests on a fresh machine ($SECONDS s)"
    exit 0
fi
in_fresh_copy first \
    run-first 'env | sort && scripts/run.sh' \
    frame "$check_frame" \
    test-after-run "$test_command" "${web_steps[@]}"
if [ "$orders" = once ]; then
    echo "fresh-machine: both commands work on a fresh machine ($SECONDS s)"
    exit 0
fi
in_fresh_copy second \
    test-first "$test_command" \
    run-after-test "scripts/run.sh && $check_frame"
echo "fresh-machine: both commands work on a fresh machine, in either order ($SECONDS s)"
