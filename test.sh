#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/build.sh
cmake --build --preset default --target freestanding-check >&2
ctest --preset default "$@"
