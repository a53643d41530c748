#!/usr/bin/env bash
# Installs what is missing, builds, and runs the diagnostic on the default
# simulated PC. Options go to build/coptest; see ./run.sh --help.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/build.sh" >/dev/null
exec "$here/build/coptest" "$@"
