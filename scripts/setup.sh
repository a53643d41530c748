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
    clang libclang-rt-14-dev python3
    clang libunicorn-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "coptest: installing ${missing[*]}" >&2
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
