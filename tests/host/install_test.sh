#!/usr/bin/env bash
# What cmake --install puts in place works from there: --dosbox finds the
# installed COPTEST.EXE and HARNESS.EXE, and --mame, whose machine files stay
# in the build tree, says so and names that tree instead of listing paths of
# the build that mean nothing beside the installed program.
# Usage: install_test.sh BUILD_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
if ! cmake --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1; then
    cat "$prefix/install.log"
    echo "FAIL: cmake --install"
    exit 1
fi
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
program=$prefix/bin/coptest
for file in share/coptest/COPTEST.EXE share/man/man1/coptest.1; do
    [ -f "$prefix/$file" ] || fail "no $file installed"
done
# The manual page's FILES names what is installed.
grep -q 'share/coptest/COPTEST.EXE' "$prefix/share/man/man1/coptest.1" ||
    fail "the manual page's FILES does not name share/coptest/COPTEST.EXE"

# Run from a folder of its own, so that nothing of the build is found by
# a relative path.
cd "$prefix" || exit 1
"$program" --mame -- SA >"$prefix/mame.out" 2>"$prefix/mame.err"
status=$?
[ "$status" -eq 2 ] || fail "--mame exits $status, not 2"
grep -q -- '--mame runs from a build tree' "$prefix/mame.err" || fail "--mame says: $(cat "$prefix/mame.err")"
grep -qF -- "$build/coptest --mame" "$prefix/mame.err" || fail "--mame does not name $build: $(cat "$prefix/mame.err")"
if grep -q 'roms/\|third_party' "$prefix/mame.err"; then
    fail "--mame lists paths of the build: $(cat "$prefix/mame.err")"
fi
[ ! -s "$prefix/mame.out" ] || fail "--mame printed: $(cat "$prefix/mame.out")"

if [ -f "$prefix/share/coptest/HARNESS.EXE" ] && command -v dosbox >/dev/null; then
    "$program" --dosbox --headless --quiet -- SA >"$prefix/dosbox.out" 2>"$prefix/dosbox.err"
    status=$?
    [ "$status" -eq 0 ] || fail "--dosbox exits $status: $(cat "$prefix/dosbox.err")"
    [ "$(tail -n 1 "$prefix/dosbox.out")" = "DOS return code 0" ] || fail "--dosbox printed: $(cat "$prefix/dosbox.out")"
fi
echo "$failures failures"
[ "$failures" -eq 0 ]
