#!/usr/bin/env bash
# The screens the documents show, drawn by the program's own --screenshot:
#
#   scripts/doc-pictures.sh [COPTEST]          draw them anew into docs/
#   scripts/doc-pictures.sh --check [COPTEST]  fail when one in docs/ is not
#                                              what the program draws today
#
# COPTEST is build/coptest unless given. Each picture is one headless run with
# its exit status: a run that no longer ends as it should is an error, not a
# picture of something else.
set -euo pipefail
cd "$(dirname "$0")/.."
check=false
if [ "${1:-}" = "--check" ]; then
    check=true
    shift
fi
coptest=${1:-build/coptest}
if [ ! -x "$coptest" ]; then
    echo "doc-pictures: $coptest is not there; build first (scripts/build.sh)" >&2
    exit 2
fi

# name | exit status | options
pictures=(
    "pass-screen.png|0|-- SA"
    "div-ulp-halted.png|4|--fpu div-ulp --max-ticks 15"
    "div-ulp-prompt.png|4|--fpu div-ulp --max-ticks 35"
)

out=docs
if $check; then
    out=$(mktemp -d)
    trap 'rm -rf "$out"' EXIT
fi
failures=0
for picture in "${pictures[@]}"; do
    IFS='|' read -r name status options <<<"$picture"
    # shellcheck disable=SC2086 # the options are words
    if "$coptest" --headless --screenshot "$out/$name" $options >/dev/null 2>&1; then
        got=0
    else
        got=$?
    fi
    if [ "$got" != "$status" ]; then
        echo "doc-pictures: coptest $options ended with status $got, not $status" >&2
        failures=$((failures + 1))
    elif $check && ! cmp -s "$out/$name" "docs/$name"; then
        echo "doc-pictures: docs/$name is not what 'coptest $options' draws;" \
             "run scripts/doc-pictures.sh and look at it" >&2
        failures=$((failures + 1))
    fi
done
if [ "$failures" -gt 0 ]; then
    exit 1
fi
if $check; then
    echo "doc-pictures: ${#pictures[@]} pictures in docs/ are the program's own"
fi
