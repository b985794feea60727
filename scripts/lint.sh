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
    run-clang-tidy -quiet -p "$build" -j 4 "$root/(src|web|harness|tests|bench)/" 2>&1 |
        grep -v -E '^[0-9]+ warnings? generated|^Suppressed [0-9]+ warnings|^Use -header-filter|^Running clang-tidy'
    exit "${PIPESTATUS[0]}"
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
