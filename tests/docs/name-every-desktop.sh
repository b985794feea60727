#!/usr/bin/env bash
# Every row of tests/desktops.conf is in the docs a user reads: in the
# README's platforms, by its name (a row that runs the Windows build on
# another row's server, by Wine), and in the first column of the table of
# docs/desktops.md, as `NAME`. A desktop added without its docs fails here.
#   name-every-desktop.sh [ROOT]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
rows=$(awk -f "$root/tests/desktops.awk" "$root/tests/desktops.conf")
# The lines of a section, up to the next heading of its level or above.
section() {
    awk -v title="$2" '/^##? / { inside = $0 == title; next } inside' "$1"
}
platforms=$(section "$root/README.md" "## Platforms")
first_column=$(section "$root/docs/desktops.md" "## What each one decides" | awk -F'|' '/^\|/ { print $2 }')
[ -n "$platforms" ] || { echo "README.md has no section \"## Platforms\"" >&2; exit 1; }
[ -n "$first_column" ] || { echo "docs/desktops.md has no table under \"## What each one decides\"" >&2; exit 1; }

missing=0
while IFS='|' read -r kind name _ _ runs_on _; do
    [ "$kind" = row ] || continue
    word=$name
    [ -z "$runs_on" ] || word=Wine
    if ! grep -qw -- "$word" <<<"$platforms"; then
        echo "README.md's platforms do not name $word, for the row $name of tests/desktops.conf" >&2
        missing=1
    fi
    if ! grep -qF -- "\`$name\`" <<<"$first_column"; then
        echo "docs/desktops.md's table has no line for \`$name\` of tests/desktops.conf" >&2
        missing=1
    fi
done <<<"$rows"
[ "$missing" -eq 0 ] && echo "name-every-desktop: the docs name all $(grep -c '^row|' <<<"$rows") rows"
exit "$missing"
