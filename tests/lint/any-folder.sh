#!/usr/bin/env bash
# scripts/lint.sh tidy in a clone whose folder name holds characters that a
# regular expression reads as operators: clean code passes, a finding fails
# and is shown, and compile commands that name none of the sources fail with
# a message saying so.
#   any-folder.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "${1:?usage: any-folder.sh SOURCE_DIR}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
clone="$scratch/c++ (a) [b]/tumblecube"
mkdir -p "$clone/scripts" "$clone/src" "$clone/build" "$clone/elsewhere"
cp "$source_dir/scripts/lint.sh" "$clone/scripts/"
cp "$source_dir/.clang-tidy" "$source_dir/.clang-format" "$clone/"

# A compile database of one source.
database() {
    printf '[{"directory": "%s", "arguments": ["c++", "-std=c++17", "-c", "%s"], "file": "%s"}]\n' \
        "$clone/build" "$1" "$1" >"$clone/build/compile_commands.json"
}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
lint() { "$clone/scripts/lint.sh" tidy "$clone/build" >"$scratch/out" 2>&1; }

echo 'int main() { return 0; }' >"$clone/src/main.cpp"
database "$clone/src/main.cpp"
lint || { cat "$scratch/out"; fail "clean code failed the lint"; }

printf 'int main()\n{\n    int* p = 0;\n    return p == nullptr ? 0 : 1;\n}\n' >"$clone/src/main.cpp"
if lint; then
    fail "a finding passed the lint"
elif ! grep -q 'modernize-use-nullptr' "$scratch/out" || ! grep -q '^lint: clang-tidy failed' "$scratch/out"; then
    cat "$scratch/out"
    fail "the lint failed without showing the finding"
fi

echo 'int main() { return 0; }' >"$clone/elsewhere/main.cpp"
database "$clone/elsewhere/main.cpp"
if lint; then
    fail "a database of no source of the project passed the lint"
elif ! grep -q 'names none of the sources' "$scratch/out"; then
    cat "$scratch/out"
    fail "the lint failed without saying that it found nothing to check"
fi

[ "$failures" -eq 0 ] && echo "lint works in $clone"
exit "$((failures > 0))"
