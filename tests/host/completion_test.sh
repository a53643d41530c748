#!/usr/bin/env bash
# The bash completion that cmake --install puts in place offers coptest's
# options, machine names and coprocessor model names.
# Usage: completion_test.sh BUILD_DIR
set -uo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
if ! cmake --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1; then
    cat "$prefix/install.log"
    echo "FAIL: cmake --install"
    exit 1
fi
script=$prefix/share/bash-completion/completions/coptest
program=$prefix/bin/coptest
[ -f "$script" ] || { echo "FAIL: no $script"; exit 1; }
# shellcheck source=/dev/null
source "$script"

failures=0
# complete WORDS...: the offers for the last word.
offers() {
    COMP_WORDS=("$program" "$@")
    COMP_CWORD=$#
    _coptest
    printf '%s\n' "${COMPREPLY[@]}"
}
expect() {
    local want=$1
    shift
    local got
    got=$(offers "$@" | sort | tr '\n' ' ')
    if [ "$got" != "$want" ]; then
        echo "FAIL: coptest $* <TAB> offers '$got', not '$want'"
        failures=$((failures + 1))
    fi
}
expect "--machine " --mach
expect "--every-fpu " --every
expect "--version " --vers
expect "--list-fpus --list-machines " --list
expect "zefran-286 " --machine zef
expect "zefran-286 " --machine ZEF
expect "veltra veltra-ii veltra-lt veltra-secure veltra-x " --headless --machine vel
expect "div-ulp " --fpu d
expect "div-ulp " --fpu = d
expect "differ match " --signature =
expect "mul-huge mul-inf mul-nan " --fpu mul
expect "match " --signature m
expect "no yes " --pattern-memory ""
expect "SA " -- s
expect "FAKEFAIL " --fpu absent -- SA f
# Every machine and every model the program lists, and every option of --help.
all_machines=$(offers --machine "" | wc -l)
listed=$("$program" --list-machines --json | grep -c '"name"')
[ "$all_machines" = "$listed" ] || { echo "FAIL: $all_machines machines offered, $listed listed"; failures=$((failures + 1)); }
all_models=$(offers --fpu "" | wc -l)
listed=$("$program" --list-fpus --json | grep -c '"name"')
[ "$all_models" = "$listed" ] || { echo "FAIL: $all_models models offered, $listed listed"; failures=$((failures + 1)); }
every_option=$(offers "")
for option in $("$program" --help | grep -o -- '^  \(-h,\)\?--[a-z0-9-]*' | sed 's/.*--/--/'); do
    grep -qx -- "$option" <<<"$every_option" || { echo "FAIL: $option not offered"; failures=$((failures + 1)); }
done
# The manual page is installed beside it.
[ -f "$prefix/share/man/man1/coptest.1" ] || { echo "FAIL: no manual page"; failures=$((failures + 1)); }
# And the floppy image, where the build made one.
if [ -f "$build/coptest.img" ] && ! cmp -s "$build/coptest.img" "$prefix/share/coptest/coptest.img"; then
    echo "FAIL: the floppy image is not installed as share/coptest/coptest.img"
    failures=$((failures + 1))
fi
echo "$failures failures"
[ "$failures" -eq 0 ]
