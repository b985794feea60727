#!/usr/bin/env bash
# The project's own code checked by the usual C++ tools; any finding fails.
#   lint.sh format            clang-format differences
#   lint.sh tidy BUILD_DIR    clang-tidy, with the build's compile commands
#   lint.sh cppcheck          cppcheck
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mapfile -t sources < <(find src web harness tests bench -name '*.cpp' -o -name '*.h' 2>/dev/null | sort)

case ${1:-} in
format)
    clang-format --dry-run --Werror "${sources[@]}"
    ;;
tidy)
    build=${2:?lint.sh tidy needs the build directory}
    database=$build/compile_commands.json
    [ -f "$database" ] || { echo "lint: no $database: configure the build first" >&2; exit 2; }
    # run-clang-tidy reads its file arguments as regular expressions: the
    # root's own characters are escaped, so that a folder such as c++ or
    # "a (b)" matches itself.
    pattern="^$(printf '%s' "$root" | sed 's/[][\\.*^$()+?{}|]/\\&/g')/(src|web|harness|tests|bench)/"
    files=$(grep -cE "\"file\": \"${pattern#^}" "$database" || true)
    if [ "$files" -eq 0 ]; then
        echo "lint: $database names none of the sources under $root/{src,web,harness,tests,bench}" >&2
        exit 1
    fi
    status=0
    output=$(run-clang-tidy -quiet -p "$build" -j 4 "$pattern" 2>&1) || status=$?
    printf '%s\n' "$output" |
        grep -v -E '^[0-9]+ warnings? generated|^Suppressed [0-9]+ warnings|^Use -header-filter|^Running clang-tidy|^\[ *[0-9]+/[0-9]+\]|^$' ||
        true
    if [ "$status" -ne 0 ]; then
        echo "lint: clang-tidy failed (status $status) on the $files sources it checked" >&2
    fi
    exit "$status"
    ;;
cppcheck)
    # Headers are read where included. The end-to-end tests read the desktops'
    # rules inside test bodies, which cppcheck does not see as uses. init()
    # cannot fail today, and main keeps its check for when it can.
    cppcheck --enable=warning,style,performance,portability --std=c++17 --language=c++ \
        --library=googletest --library=opengl --library=posix --inline-suppr \
        --suppress=missingIncludeSystem --error-exitcode=1 -q -I harness -I tests \
        --suppress='unusedStructMember:tests/e2e/*.cpp' --suppress='unusedStructMember:tests/e2e/*.h' \
        --suppress='knownConditionTrueFalse:src/main.cpp' --suppress=normalCheckLevelMaxBranches \
        $(printf '%s\n' "${sources[@]}" | grep '\.cpp$')
    ;;
*)
    echo "usage: lint.sh format | tidy BUILD_DIR | cppcheck" >&2
    exit 2
    ;;
esac
