#!/usr/bin/env bash
# The layer check on a tree of three layers (low below middle, top on both):
# an include from a layer not named, one of a file that is not there, and one
# looked up from src/ are each found or let through as they should be, and
# the same tree without the faults passes.
set -euo pipefail
python=$1
check=$2
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

mkdir -p "$tree/src/pc" "$tree/low" "$tree/middle" "$tree/top" "$tree/tests"
echo '# May include: src' >"$tree/src/CMakeLists.txt"
echo '# May include: nothing of the project' >"$tree/low/CMakeLists.txt"
echo '# May include: low src/pc' >"$tree/middle/CMakeLists.txt"
echo '# May include: middle low' >"$tree/top/CMakeLists.txt"
echo '// pc' >"$tree/src/pc/pc.h"
echo '// low' >"$tree/low/low.h"
printf '#include "low/low.h"\n#include "pc/pc.h"\n#include "middle.h"\n' >"$tree/middle/middle.cpp"
echo '// middle' >"$tree/middle/middle.h"
printf '#include "middle/middle.h"\n#include <vector>\n' >"$tree/top/top.cpp"
# tests/ has no rule: it may include anything.
printf '#include "top/top.cpp"\n' >"$tree/tests/any.cpp"

expect() {  # status, expected output
    local status=0 output
    output=$("$python" "$check" "$tree" 2>/dev/null) || status=$?
    if [ "$status" -ne "$1" ] || [ "$output" != "$2" ]; then
        printf 'expected status %s and:\n%s\ngot status %s and:\n%s\n' "$1" "$2" "$status" "$output"
        exit 1
    fi
}

expect 0 "check_layers: 4 layers, 4 includes, none from a layer not allowed"

# Upwards, sideways past a rule, and to no file at all.
printf '#include "top/top.h"\n' >"$tree/low/up.cpp"
echo '// top' >"$tree/top/top.h"
printf '// a comment\n#include "ident/model.h"\n' >"$tree/middle/lost.cpp"
printf '#include "src/CMakeLists.txt"\n#include "low/low.h"\n' >"$tree/top/past.h"
expect 1 "low/up.cpp:1: includes top/top.h, but low/ may include only itself and nothing of the project
middle/lost.cpp:2: includes \"ident/model.h\", which is no file of the repository
top/past.h:1: includes src/CMakeLists.txt, but top/ may include only itself and middle low"

rm "$tree/low/up.cpp" "$tree/middle/lost.cpp" "$tree/top/past.h"
expect 0 "check_layers: 4 layers, 4 includes, none from a layer not allowed"
