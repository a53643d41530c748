#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Arguments go to ctest
# (e.g. ./test.sh -L unit). On success only the summary is shown, one line a
# label; on a failure the whole output, which is kept in build/test.log.
set -euo pipefail
cd "$(dirname "$0")"
scripts/build.sh
log=build/test.log
if ! cmake --build --preset default --target freestanding-check >"$log" 2>&1; then
    cat "$log" >&2
    echo "coptest: the freestanding check failed (the log above is in $log)" >&2
    exit 1
fi
echo "coptest: running the tests (the log goes to $log)" >&2
if ! ctest --preset default "$@" >>"$log" 2>&1; then
    cat "$log"
    echo "coptest: tests failed (the log above is in $log)" >&2
    exit 1
fi
# From CTest's "100% tests passed" line on: the count, the time of each label
# and the total; or, when no test ran, what CTest said last.
summary=$(sed -n '/tests passed/,$p' "$log" | sed '/^$/d')
if [ -n "$summary" ]; then
    echo "$summary"
else
    tail -n 3 "$log"
fi
