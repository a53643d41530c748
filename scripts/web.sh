#!/usr/bin/env bash
# Builds the web page into build-web/page/ (scripts/build.sh: the Linux build
# makes the page's font and drives the emscripten build) and serves it on
# 127.0.0.1, on the port given (8000 by default), until Ctrl-C. The page needs
# a server: browsers do not load its WebAssembly from file://.
set -euo pipefail
cd "$(dirname "$0")/.."
port="${1:-8000}"
if ! [[ "$port" =~ ^[0-9]+$ ]] || [ "$port" -lt 1 ] || [ "$port" -gt 65535 ]; then
    echo "coptest: usage: scripts/web.sh [PORT] (a port 1 to 65535; default 8000)" >&2
    exit 2
fi
scripts/build.sh
page=build-web/page
if [ ! -f "$page/coptest.wasm" ]; then
    echo "coptest: the web page was not built (emscripten and node are needed; build/build.log says more)" >&2
    exit 1
fi
echo "coptest: the web page is at http://127.0.0.1:$port/ (Ctrl-C stops the server)" >&2
exec python3 -m http.server --bind 127.0.0.1 --directory "$page" "$port"
