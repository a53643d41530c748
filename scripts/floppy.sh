#!/usr/bin/env bash
# Writes a copy of the floppy image with a command tail of its own in
# TAIL.TXT, which the disk's DOS stand-in hands to COPTEST.EXE when the disk
# boots by itself:
#
#     scripts/floppy.sh [--from IMAGE] OUTPUT [WORD...]
#
# e.g. scripts/floppy.sh build/coptest-sa.img SA. The words are joined by
# spaces into one line; none gives an empty tail. The image copied is
# build/coptest.img (built first when missing), or IMAGE. A tail the
# stand-in would refuse (longer than 125 characters, control characters,
# < > |) is refused here too.
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: scripts/floppy.sh [--from IMAGE] OUTPUT [WORD...]"
from=""
if [ "${1:-}" = "--from" ]; then
    if [ $# -lt 2 ]; then
        echo "coptest: $usage" >&2
        exit 2
    fi
    from="$2"
    shift 2
fi
if [ $# -lt 1 ] || [ -z "$1" ] || [[ "$1" == -* ]]; then
    echo "coptest: $usage" >&2
    exit 2
fi
output="$1"
shift
tail="$*"
if [ ${#tail} -gt 125 ]; then
    echo "coptest: the tail is ${#tail} characters; a DOS command tail holds 125 after the space" >&2
    exit 2
fi
if [[ "$tail" == *[$'\x01'-$'\x08\x0a'-$'\x1f\x7f']* || "$tail" == *[\<\>\|]* ]]; then
    echo "coptest: the tail holds a control character or < > |, which DOS passes to no program" >&2
    exit 2
fi
if [ -z "$from" ]; then
    from=build/coptest.img
    if [ ! -f "$from" ]; then
        scripts/build.sh
    fi
fi
if [ ! -f "$from" ]; then
    echo "coptest: no floppy image $from (scripts/build.sh makes build/coptest.img)" >&2
    exit 1
fi
if [ -e "$output" ] && [ "$(realpath "$output")" = "$(realpath "$from")" ]; then
    echo "coptest: $output is the image copied; name another" >&2
    exit 2
fi
for tool in mcopy; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "coptest: no $tool (scripts/setup.sh installs mtools)" >&2
        exit 1
    fi
done
line=$(mktemp)
trap 'rm -f "$line" "$output.part"' EXIT
if [ -n "$tail" ]; then
    printf '%s\r\n' "$tail" >"$line"
fi
cp "$from" "$output.part"
chmod u+w "$output.part"
mcopy -o -i "$output.part" "$line" ::TAIL.TXT
mv "$output.part" "$output"
echo "coptest: $output: TAIL.TXT \"$tail\"" >&2
