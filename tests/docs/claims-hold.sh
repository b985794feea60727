#!/usr/bin/env bash
# What the README and docs/ name is there, and is what they say:
#  - every link to a file of the repository, and every path they name (a
#    word with a "/" or a source's ending, in `code` or a code block), names
#    a file or folder of the repository; words in capitals stand for any
#    name, and folders the builds make (build*/, /tmp, ~) are not judged;
#  - every script, preset and name in capitals with a "_" (an environment
#    variable, a CMake option, an X atom) is one the code has and reads;
#  - a script's usage line in the docs is one of the usage lines of its own
#    header;
#  - no doc but docs/timings.md says how long a command or run took or
#    takes, and the README points there: timings.md is written by
#    scripts/timings.sh from a measured run, and says when and on how many
#    cores it ran.
# Each claim that does not hold is one line on standard error.
#   claims-hold.sh [ROOT]
set -euo pipefail
shopt -s extglob
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root"
docs=(README.md docs/*.md)
mapfile -t tracked < <(git ls-files --cached --others --exclude-standard 2>/dev/null || find . -type f -not -path './.git/*' -printf '%P\n')
[ ${#tracked[@]} -gt 0 ] || { echo "claims-hold: no files in $root" >&2; exit 1; }
# The code, which is every file but the docs and this folder of their tests.
mapfile -t code < <(printf '%s\n' "${tracked[@]}" | grep -vE '^(README\.md|docs/|tests/docs/)' |
    while read -r file; do [ -f "$file" ] && echo "$file"; done)
all_paths=$(printf '%s\n' "${tracked[@]}" | awk '{ print; while (sub(/\/[^\/]*$/, "")) print }' | sort -u)
claims=$(mktemp)
trap 'rm -f "$claims"' EXIT
claim() {
    echo "$1: $2" | tee -a "$claims" >&2
}

# Each doc's code, a line each: "FILE<TAB>SPAN<TAB>TEXT" for `text` in a
# paragraph (across its lines), "FILE<TAB>CODE<TAB>LINE" for a code block's.
code_of() {
    awk -v file="$1" '
        function spans(text) {
            while (match(text, /`[^`]+`/)) {
                print file "\tSPAN\t" substr(text, RSTART + 1, RLENGTH - 2)
                text = substr(text, RSTART + RLENGTH)
            }
        }
        /^ *```/ { fenced = !fenced; next }
        fenced { print file "\tCODE\t" $0; next }
        /^    / && (blank || indented) { sub(/^ +/, ""); print file "\tCODE\t" $0; indented = 1; next }
        { indented = 0 }
        /^ *$/ { spans(paragraph); paragraph = ""; blank = 1; next }
        { blank = 0; paragraph = paragraph " " $0 }
        END { spans(paragraph) }' "$1"
}
all_code=$(for doc in "${docs[@]}"; do code_of "$doc"; done)

# A word of the docs as a pattern of paths: capitals stand for any name.
as_pattern() {
    sed -E 's/\{[^}]*\}/*/g; s/(^|[^A-Za-z0-9])[A-Z][A-Z0-9_]*([^A-Za-z0-9]|$)/\1*\2/g; s/(^|[^A-Za-z0-9])[A-Z][A-Z0-9_]*([^A-Za-z0-9]|$)/\1*\2/g' <<<"$1"
}
is_there() {  # a path, relative to the root or to a folder, or a pattern of one
    local pattern=${1%/} regex
    [[ $pattern != *'*'* && -e $pattern ]] && return 0
    regex=$(sed 's/[][\\.^$+?(){}|]/\\&/g; s/\*/[^\/]*/g' <<<"$pattern")
    grep -qxE "(.*/)?$regex" <<<"$all_paths"
}

# --- links and paths ---------------------------------------------------------
for doc in "${docs[@]}"; do
    while IFS= read -r target; do
        target=${target%%#*}
        [ -n "$target" ] || continue
        [ -e "$(dirname "$doc")/$target" ] || claim "$doc" "links to $target, which is not there"
    done < <(grep -oE '\]\([^)]+\)' "$doc" | sed -E 's/^\]\(//; s/\)$//' | grep -vE '^[a-z]+:' | sort -u)
done
sources='sh|py|cpp|h|cmake|conf|awk|json|mjs|in|svg|desktop|md|rc'
while IFS=$'\t' read -r doc _ text; do
    for word in $text; do
        word=${word##+([(\"\'])}
        word=${word%%+([)\"\',.;:])}
        [[ $word == */* || $word =~ ^[A-Za-z0-9_.*{},-]+\.($sources)$ ]] || continue
        [[ $word =~ ^[-a-zA-Z0-9_./*{},]+$ ]] || continue  # not a path: an option, a URL, a figure
        word=${word#./}
        [[ $word =~ ^(build|/|~|\.\./|-|[a-z]+:) || $word == *//* ]] && continue
        # A word with a "/" is a path where its first part is one of the
        # repository's (not a MIME type such as application/wasm, nor a
        # system's header such as emscripten/html5.h).
        if [[ $word == */* ]]; then
            grep -qE "(^|/)${word%%/*}(/|$)" <<<"$all_paths" || continue
        fi
        is_there "$(as_pattern "$word")" || claim "$doc" "names $word, which is not in the repository"
    done
done <<<"$all_code"

# --- scripts and their usage lines --------------------------------------------
# The usage lines of a program's header: "#   NAME ARGS" or "//   NAME ARGS",
# less a note after two spaces, in its first comment.
usage_lines() {
    local program=$1 name
    name=$(basename "$program")
    awk -v name="${name%.*}" '
        NR == 1 && /^#!/ { next }
        !/^(#|\/\/)/ { exit }
        {
            line = $0
            sub(/^(#|\/\/) */, "", line)
            split(line, word, " ")
            stem = word[1]; sub(/\.[a-z]+$/, "", stem)
            if (stem != name || $0 !~ /^(#|\/\/)   /) next
            sub(/  .*/, "", line)
            print line
        }' "$program"
}
# A program built in build*/ is read by its source, whether it is built here or not.
program_of() {  # the file of a program the docs run, or nothing
    local word=$1 stem
    stem=$(basename "$word")
    [[ $word == */* || $stem == *.sh || $stem == *.py ]] || return 0
    for file in "${word#build*/}.cpp" "$word"; do
        [ -f "$file" ] && { echo "$file"; return; }
    done
}
while IFS=$'\t' read -r doc _ text; do
    text=$(sed -E 's/ +#.*//; s/^\$ //; s/ +$//' <<<"$text")
    read -r first rest <<<"$text" || true
    [[ $first == scripts/* || $first == */*.sh || $first == build*/harness/* ]] || continue
    program=$(program_of "$first")
    if [ -z "$program" ]; then
        claim "$doc" "runs $first, which is not in the repository"
        continue
    fi
    [[ $first == *.sh && ! -x $program ]] && claim "$doc" "runs $first, which is not executable"
    # A usage line: arguments in brackets, or alternatives; one with names
    # in capitals alone is an example of it.
    [[ $rest =~ \[|\||\.\.\. ]] || continue
    said="$(basename "$first") $rest"
    if ! usage_lines "$program" | grep -qxF -- "$said"; then
        claim "$doc" "gives the usage \"$said\", which is not one of $program's own: $(usage_lines "$program" | paste -sd '|')"
    fi
done <<<"$all_code"

# --- presets -------------------------------------------------------------------
presets=$(grep -oE '"name": *"[a-z-]+"' CMakePresets.json | sed -E 's/.*"([a-z-]+)"$/\1/' | sort -u)
{
    grep -ohE -- '--preset [a-z-]+' "${docs[@]}" | awk '{ print $2 }' || true
    grep -ohE 'scripts/test\.sh [a-z][a-z-]*' "${docs[@]}" | awk '{ print $2 }' || true
    grep -ohE '`[a-z-]+` presets?|presets? `[a-z-]+`' "${docs[@]}" | grep -oE '`[a-z-]+`' | tr -d '`'
} 2>/dev/null | sort -u | while read -r preset; do
    grep -qx -- "$preset" <<<"$presets" || claim docs "name a preset $preset, which CMakePresets.json has not"
done

# --- names in capitals ---------------------------------------------------------
# Read by the code: by getenv, as a shell's or CMake's variable, as a CMake
# option or cache entry, as a string (an X atom's name), defined at the
# start of a line (a resource), or called (a macro). Those of a usage line stand for what is given.
while IFS=$'\t' read -r doc name; do
    [[ $name == CMAKE_* || $name == BUILD_TESTING ]] && continue  # CMake's own
    if ! grep -qE "getenv\(\"$name\"\)|\\\$$name\b|\\\$\{${name}[}:=-]|ENV\{$name\}|option\($name |set\($name .*CACHE|\"$name\"|[( ]$name\)|^$name |\b$name\(" "${code[@]}"; then
        claim "$doc" "names $name, which no code reads"
    fi
done < <(awk -F'\t' '$3 !~ /^(scripts\/|build[^ ]*\/harness\/|[^ ]*\.sh )/ {
        text = $3
        while (match(text, /(^|[^A-Za-z0-9_$])(-D)?[A-Z][A-Z0-9]*(_[A-Z0-9]+)+/)) {
            name = substr(text, RSTART, RLENGTH)
            sub(/^[^A-Z]*(-D)?/, "", name)
            print $1 "\t" name
            text = substr(text, RSTART + RLENGTH)
        }
    }' <<<"$all_code" | sort -u)

# --- timings -------------------------------------------------------------------
timings=docs/timings.md
duration='[0-9]+([.,][0-9]+)? ?(s|min|minutes?|seconds?|hours?)\b|\b(half a|a|one|two|three|four|five|six|seven|eight|nine|ten) (minutes?|hours?)\b'
measured='\b(took|takes|take|lasted|costs|first run|first test run|whole run|in all)\b'
if [ ! -f "$timings" ]; then
    claim "$timings" "is not there: scripts/timings.sh writes it from a measured run of .ci/run"
else
    head -n 3 "$timings" | grep -q 'Written by `scripts/timings.sh`' ||
        claim "$timings" "does not say that scripts/timings.sh wrote it"
    grep -qE '^Measured: [0-9]{4}-[0-9]{2}-[0-9]{2}\b.*, on [0-9]+ cores' "$timings" ||
        claim "$timings" "does not say when and on how many cores it was measured"
fi
grep -qF '(docs/timings.md)' README.md || claim README.md "does not point to docs/timings.md"
while IFS= read -r line; do
    claim README.md "gives a time of its own, not timings.md's: $line"
done < <(grep -nE "$duration" README.md || true)
# contributing.md's one line of the run's time, written from timings.md.
marker='<!-- scripts/timings.sh writes the next line -->'
written=$(awk -v marker="$marker" 'after { print; exit } $0 == marker { after = 1 }' docs/contributing.md)
expected=$(scripts/timings.sh --sentence 2>&1) || claim docs/timings.md "gives no sentence: $expected"
[ "$written" = "$expected" ] ||
    claim docs/contributing.md "gives the run's time as \"$written\", not timings.md's \"$expected\""
for doc in docs/*.md; do
    [ "$doc" = "$timings" ] && continue
    # A paragraph at a time, so that a sentence across lines is judged whole;
    # not the line that scripts/timings.sh writes.
    { awk -v marker="$marker" 'skip { skip = 0; next } $0 == marker { skip = 1; next } { print }' "$doc" |
        awk 'BEGIN { RS = "" } { gsub(/\n/, " "); print }' | grep -iE "$measured" |
        grep -oE "[^.]*($duration)[^.]*" | grep -iE "$measured" || true; } |
        while IFS= read -r sentence; do
            claim "$doc" "gives a time a run took, which is timings.md's to give:$sentence"
        done
    # A table's cell that gives a time in seconds or minutes.
    grep -E '^\|' "$doc" | grep -E "\| *[^|]*\b[0-9]+ (s|min)\b[^|]*\|" | while IFS= read -r row; do
        claim "$doc" "gives a time in a table, which is timings.md's to give: $row"
    done || true
done

[ -s "$claims" ] && exit 1
echo "claims-hold: what the README and docs/ name is there"
