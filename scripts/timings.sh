#!/usr/bin/env bash
# Writes docs/timings.md, the one place the docs give how long the project's
# commands take, from the log of one measured run of .ci/run: when it ran, of
# which commit and on how many cores (its first line, or its summary; where
# a log has neither, the day the log was last written, and the cores given
# by --cores), each step's time as it ended, and what the fresh machines'
# commands took and downloaded. A run that has not ended gives the steps
# that had. NOTE, if given, says what else the machine did meanwhile.
# docs/contributing.md gives the run's figure and date too, in the line
# after its marker, which this writes from timings.md as --sentence prints
# it; the docs' test holds the two to each other.
#   timings.sh [--cores N] CI_LOG [NOTE]
#   timings.sh --sentence
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/docs/timings.md
contributing=$root/docs/contributing.md
marker='<!-- scripts/timings.sh writes the next line -->'

fail() { echo "timings: $*" >&2; exit 1; }
# The sentence of docs/contributing.md: the whole run's time, when, of which
# commit and on how many cores, as timings.md has them.
sentence() {
    local measured when commit cores total
    measured=$(grep -m 1 '^Measured: ' "$out") || fail "$out says nothing measured"
    when=$(grep -oE '^Measured: [0-9]{4}-[0-9]{2}-[0-9]{2}' <<<"$measured" | cut -c 11-)
    commit=$(sed -n 's/.*, commit \([^,]*\), on .*/\1/p' <<<"$measured")
    cores=$(sed -n 's/.*, on \([0-9]*\) cores.*/\1/p' <<<"$measured")
    if total=$(sed -n 's/^| all of `.ci\/run` | \(.*\) |$/\1/p' "$out") && [ -n "$total" ]; then
        echo "CI's whole run, as last measured ([timings.md](timings.md)): $total on $cores cores, on $when, of commit $commit."
    else
        echo "CI's run, as last measured ([timings.md](timings.md)), on $cores cores, on $when, of commit $commit, had not ended."
    fi
}
if [ "${1:-}" = --sentence ]; then
    sentence
    exit
fi
cores= still=
if [ "${1:-}" = --cores ]; then
    cores=${2:?usage: timings.sh [--cores N] CI_LOG [NOTE]}
    shift 2
fi
log=${1:?usage: timings.sh [--cores N] CI_LOG [NOTE]}
note=${2:-}
[ -r "$log" ] || fail "cannot read $log"
summary=$(grep -m 1 '^== the time of each step, [0-9]* s in all, on [0-9]* cores:$' "$log" || true)
first=$(grep -m 1 '^== .ci/run of .*, started .*, on [0-9]* cores$' "$log" || true)
if [ -n "$summary" ]; then
    total=$(sed 's/^== the time of each step, \([0-9]*\) s in all.*/\1/' <<<"$summary")
    cores=$(sed 's/.* on \([0-9]*\) cores:$/\1/' <<<"$summary")
elif [ -n "$first" ]; then
    cores=$(sed 's/.* on \([0-9]*\) cores$/\1/' <<<"$first")
fi
[ -n "$cores" ] || fail "$log does not say on how many cores it ran: give them with --cores"
if [ -n "$first" ]; then
    commit=$(sed 's/^== .ci\/run of \([^,]*\), started.*/\1/' <<<"$first")
    when=$(sed 's/.*, started \([^,]*\), on.*/\1/' <<<"$first")
else
    commit=$(grep -m 1 -o 'testing commit [0-9a-f]*' "$log" | cut -c 16-22 || true)
    commit=${commit:-an unknown commit}
    when="$(date -u -r "$log" '+%Y-%m-%d'), its log last written at $(date -u -r "$log" '+%H:%M UTC')"
fi
grep -q '^rc=' "$log" && result=$(grep -m 1 '^rc=' "$log") || result=
# Each step's line as it ended, "== NAME: N s", as "N NAME".
steps=$(sed -n 's/^== \(.*\): \([0-9][0-9]*\) s$/\2 \1/p' "$log")
[ -n "$steps" ] || fail "$log gives no step's time"
if [ -z "$summary" ]; then
    total=$(awk '{ sum += $1 } END { print sum }' <<<"$steps")
    still="the run had not ended when this was written: these are the steps that had"
fi

minutes() { echo "$(($1 / 60)) min $(($1 % 60)) s"; }
{
    echo "# How long the commands take"
    echo
    echo "Written by \`scripts/timings.sh\` from the log of one measured run of"
    echo "\`.ci/run\`: run it again on a new measurement rather than editing this."
    echo
    echo "Measured: $when, commit $commit, on $cores cores${result:+ ($result)}${still:+; $still}."
    [ -z "$note" ] || echo "$note"
    echo
    echo "## CI, step by step"
    echo
    echo "| step | time |"
    echo "|---|---|"
    while read -r seconds name; do
        echo "| $name | $(minutes "$seconds") |"
    done <<<"$steps"
    if [ -n "$still" ]; then
        echo "| the steps that had ended | $(minutes "$total") |"
    else
        echo "| all of \`.ci/run\` | $(minutes "$total") |"
    fi
    echo
    echo "## A fresh machine's first commands"
    echo
    echo "Each fresh machine's step of CI runs the README's commands in a pristine"
    echo "root (\`scripts/fresh-machine.sh\`): \`run-first\` is \`scripts/run.sh\`, \`frame\`"
    echo "the check of what it saved, \`test-after-run\` then \`scripts/test.sh\`, and"
    echo "\`test-web\` \`scripts/test.sh web\`. The download is what apt fetched."
    echo
    echo "| machine | command | time | download |"
    echo "|---|---|---|---|"
    awk '/^== a fresh / && !/: [0-9]+ s$/ { machine = substr($0, 4); next }
         /^== / { machine = "" }
         machine != "" && /^fresh-machine: [^ ]+ passed in [0-9]+ s; apt archives: / {
             split($0, part, /passed in |; apt archives: /)
             label = $2
             sub(/ s$/, "", part[2])
             printf "| %s | `%s` | %s s | %s |\n", machine, label, part[2], part[3]
         }' "$log"
} >"$out"
grep -qxF "$marker" "$contributing" || fail "$contributing has no line \"$marker\""
line=$(sentence)
awk -v marker="$marker" -v line="$line" 'after { print line; after = 0; next } { print } $0 == marker { after = 1 }' \
    "$contributing" >"$contributing.new"
mv "$contributing.new" "$contributing"
echo "timings: wrote $out from $log, and its sentence in $contributing"
