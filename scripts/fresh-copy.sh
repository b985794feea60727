#!/usr/bin/env bash
# Runs a newcomer's commands in a fresh copy of a Debian root, as
# scripts/fresh-machine.sh has made it, inside the mount and process
# namespaces that fresh-machine.sh gives it, so that no mount and no process
# outlives it: proc, dev, sys, a tmpfs /tmp and the shared apt archives are
# mounted in the copy, and each STEP runs in a login shell started there from
# an empty environment, in the clone, as NEWCOMER: root, or an ordinary user
# made here with a sudo rule for apt-get and nothing else, who owns the
# clone. A step that fails shows its last lines and keeps its log, CTest's
# JUnit files of its tests, and the frames of failed tests, under TMPDIR.
#   fresh-copy.sh COPY ARCHIVES CLONE SUITE NEWCOMER [LABEL COMMAND]...
set -euo pipefail
copy=$1 archives=$2 clone=$3 suite=$4 user=$5
shift 5
mount -t proc proc "$copy/proc"
mount --rbind /dev "$copy/dev"
mount --bind /sys "$copy/sys"
mount -t tmpfs tmpfs "$copy/tmp"
mount --bind "$archives" "$copy/var/cache/apt/archives"
if [ "$user" = root ]; then
    newcomer() { env -i HOME=/root /usr/sbin/chroot "$copy" /bin/bash -l -c "$1"; }
else
    # What a machine's owner does once for a contributor: sudo, an account
    # and a rule that lets it install packages.
    as_root() { env -i HOME=/root /usr/sbin/chroot "$copy" /bin/bash -l -c "$1"; }
    as_root "DEBIAN_FRONTEND=noninteractive apt-get update -q && \
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends sudo" \
        >"$copy/sudo.log" 2>&1 || { tail -n 20 "$copy/sudo.log" >&2; exit 1; }
    as_root "useradd -m -s /bin/bash $user 2>/dev/null; chown -R $user: /home/$user"
    ids=$(as_root "echo \$(id -u $user):\$(id -g $user)")
    printf '%s\n' "$user ALL=(root) NOPASSWD: /usr/bin/apt-get" \
        "Defaults:$user env_keep += \"DEBIAN_FRONTEND\"" >"$copy/etc/sudoers.d/$user"
    chmod 440 "$copy/etc/sudoers.d/$user"
    newcomer() {
        env -i HOME="/home/$user" USER="$user" LOGNAME="$user" \
            /usr/sbin/chroot --userspec="$ids" "$copy" /bin/bash -l -c "$1"
    }
fi
while [ $# -gt 0 ]; do
    label=$1 command=$2
    shift 2
    echo "fresh-machine: $label"
    start=$SECONDS
    if ! newcomer "cd \"$clone\" && $command" >"$copy/$label.log" 2>&1; then
        tail -n 40 "$copy/$label.log" >&2
        kept=$(mktemp -d "${TMPDIR:-/tmp}/fresh-machine-$suite-$label.XXXXXX")
        cp "$copy/$label.log" "$kept/$label.log"
        echo "fresh-machine: $label failed; the last lines are above, all of them in $kept/$label.log" >&2
        # What each test said, as CTest wrote it for the test presets
        # (build/junit.xml, build-web/junit.xml).
        for junit in "$copy$clone"/build*/junit.xml; do
            [ -e "$junit" ] || continue
            results=$kept/$(basename "$(dirname "$junit")")-junit.xml
            cp "$junit" "$results"
            echo "fresh-machine: its tests' results are in $results" >&2
        done
        # Frames kept by the tests that failed, to look at.
        frames=$copy$clone/build/tests/frames
        if [ -n "$(find "$frames" -name "*.png" 2>/dev/null | head -n 1)" ]; then
            cp -r "$frames" "$kept/frames"
            echo "fresh-machine: frames kept by the failed tests are in $kept/frames" >&2
        fi
        exit 1
    fi
    size=$(grep -oP "^Need to get (.*/)?\K[0-9.,]+ [kMG]?B(?= of archives)" "$copy/$label.log" || true)
    echo "fresh-machine: $label passed in $((SECONDS - start)) s; apt archives: ${size:-none}"
done
