#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# Nothing is installed when everything is present; apt-get runs through sudo
# when we are not root.
set -euo pipefail

packages=(
    cmake g++ make binutils pkg-config
    libgtest-dev libcli11-dev nlohmann-json3-dev
    libncurses-dev libsdl2-dev libpng-dev zlib1g-dev
    console-setup-linux tmux dosbox mame nasm mtools
    # bochs-term: the lightest of the displays bochs asks for; the rigs use
    # its RFB display, which needs neither a terminal nor X.
    qemu-system-x86 bochs bochs-term bochsbios vgabios
    clang libclang-rt-14-dev llvm-14 python3 python3-jsonschema
    clang libunicorn-dev
    csmith libcsmith-dev mspdebug lld
    emscripten chromium
)
# The web page's browser tests drive Chromium from Node through npm's
# puppeteer-core. Node may come from elsewhere than Debian, with its own npm:
# Debian's npm only when there is no npm command.
if ! command -v npm >/dev/null 2>&1; then
    packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -ne 0 ]; then
    echo "coptest: installing ${missing[*]}" >&2
    sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

# puppeteer-core at the version web/tests/package-lock.json pins, in
# web/tests/node_modules/ (which git ignores).
web_tests="$(cd "$(dirname "$0")/../web/tests" && pwd)"
pinned=$(sed -n 's/.*"puppeteer-core": "\([^"]*\)".*/\1/p' "$web_tests/package.json")
installed=$(sed -n 's/^  "version": "\([^"]*\)".*/\1/p' \
    "$web_tests/node_modules/puppeteer-core/package.json" 2>/dev/null || true)
if [ "$installed" != "$pinned" ]; then
    echo "coptest: installing puppeteer-core $pinned for the web page's tests" >&2
    (cd "$web_tests" && npm ci --no-audit --no-fund --loglevel=error >&2)
fi
