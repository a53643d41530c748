#!/usr/bin/env bash
# Installs what is missing, then configures and builds the default preset into
# build/. The build's own output goes to build/build.log and is shown only when
# the build fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
mkdir -p build
log=build/build.log
if [ ! -f build/CMakeCache.txt ]; then
    echo "coptest: first build, about a minute (the log goes to $log)" >&2
fi
if ! { [ -f build/CMakeCache.txt ] || cmake --preset default; } >"$log" 2>&1 ||
   ! cmake --build --preset default -j "$(nproc)" >>"$log" 2>&1; then
    cat "$log" >&2
    echo "coptest: the build failed (the log above is in $log)" >&2
    exit 1
fi
grep -h -e "COPTEST.EXE:" -e "coptest.img:" "$log" >&2 || true
