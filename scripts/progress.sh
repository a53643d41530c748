#!/usr/bin/env bash
# Shows how far a build or a test run has gone while its output goes to a log.
# Usage: COMMAND 2>&1 | scripts/progress.sh LOG WHAT
# Every line is appended to LOG. On a terminal (standard error), one line is
# kept up to date: the build's own percentage ("[ 45%]") or CTest's count
# ("12/417 Test #3: ..."); elsewhere (a CI log) nothing is added, since the
# log holds it all. The line is cleared at the end.
set -uo pipefail
log=$1
what=$2
shown=false
while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    [ -t 2 ] || continue
    if [[ $line =~ ^\[\ *([0-9]+)%\] ]]; then
        printf '\rcoptest: %s, %s%%\033[K' "$what" "${BASH_REMATCH[1]}" >&2
        shown=true
    elif [[ $line =~ ^\ *([0-9]+)/([0-9]+)\ Test ]]; then
        printf '\rcoptest: %s, %s of %s\033[K' "$what" "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" >&2
        shown=true
    fi
done
if $shown; then
    printf '\r\033[K' >&2
fi
