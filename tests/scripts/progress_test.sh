#!/usr/bin/env bash
# scripts/progress.sh keeps every line in the log, shows the build's
# percentage and CTest's count on a terminal, and adds nothing elsewhere.
# Usage: progress_test.sh PROGRESS_SCRIPT
set -uo pipefail
progress=$1
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
input='[  3%] Building CXX object a.o
a warning
[ 45%] Linking CXX executable coptest
 12/417 Test  #3: Some.Test ....   Passed    0.01 sec'
printf '%s\n' "$input" >"$folder/input"

# Not a terminal: the log holds everything, stderr nothing.
"$progress" "$folder/plain.log" building <"$folder/input" 2>"$folder/plain.err"
[ "$(cat "$folder/plain.log")" = "$input" ] || fail "the log is not the whole output"
[ ! -s "$folder/plain.err" ] || fail "without a terminal it wrote: $(cat "$folder/plain.err")"

# A terminal (script(1) gives one): the percentage and the count, then the
# line cleared.
script -qec "'$progress' '$folder/tty.log' building <'$folder/input'" /dev/null >"$folder/tty.out"
shown=$(tr '\r' '\n' <"$folder/tty.out")
grep -q 'coptest: building, 45%' <<<"$shown" || fail "no percentage shown: $shown"
grep -q 'coptest: building, 12 of 417' <<<"$shown" || fail "no test count shown: $shown"
[ "$(cat "$folder/tty.log")" = "$input" ] || fail "on a terminal the log is not the whole output"

echo "$failures failures"
[ "$failures" -eq 0 ]
