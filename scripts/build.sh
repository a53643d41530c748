#!/usr/bin/env bash
# Configures and builds the default preset into build/, quietly.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ ! -f build/CMakeCache.txt ]; then
    cmake --preset default >/dev/null
fi
cmake --build --preset default -j "$(nproc)" >&2
