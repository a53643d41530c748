#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Arguments go to ctest
# (e.g. ./test.sh -L unit). On success only the summary is shown, one line a
# label; on a failure the whole output, which is kept in build/test.log.
# With --deep first, also the sanitizer build (build-asan/) with every Linux
# test under AddressSanitizer and UndefinedBehaviorSanitizer, and each fuzz
# harness for about 30 seconds (scripts/fuzz.sh), the translator's random
# differential tests on 20,000 MSP430 and 2,000 C++ functions of a fresh seed,
# and 300 csmith programs of a fresh seed against mspdebug's simulator.
set -euo pipefail
cd "$(dirname "$0")"
deep=false
if [ "${1:-}" = "--deep" ]; then
    deep=true
    shift
fi
scripts/build.sh
log=build/test.log
if ! cmake --build --preset default --target freestanding-check >"$log" 2>&1; then
    cat "$log" >&2
    echo "coptest: the freestanding check failed (the log above is in $log)" >&2
    exit 1
fi
# How many tests, and how long the last full run took (kept in build/), so
# that a first-time user knows what the wait is.
count=$(ctest --preset default -N "$@" 2>/dev/null | sed -n 's/^Total Tests: //p')
timing=build/test-seconds
took=""
if [ $# -eq 0 ] && [ -f "$timing" ]; then
    took=", about $(cat "$timing") s as the last run took"
fi
echo "coptest: running ${count:-the} tests$took (the log goes to $log)" >&2
started=$SECONDS
if ! ctest --preset default "$@" 2>&1 | scripts/progress.sh "$log" testing; then
    cat "$log"
    echo "coptest: tests failed (the log above is in $log)" >&2
    exit 1
fi
if [ $# -eq 0 ]; then
    echo $((SECONDS - started)) >"$timing"
fi
# From CTest's "100% tests passed" line on: the count, the time of each label
# and the total; or, when no test ran, what CTest said last.
summary=$(sed -n '/tests passed/,$p' "$log" | sed '/^$/d')
if [ -n "$summary" ]; then
    echo "$summary"
else
    tail -n 3 "$log"
fi

if $deep; then
    deep_log=build-asan/deep.log
    mkdir -p build-asan
    echo "coptest: the sanitizer build and its tests (the log goes to $deep_log)" >&2
    if ! { { [ -f build-asan/CMakeCache.txt ] || cmake --preset asan; } &&
           cmake --build --preset asan -j "$(nproc)" &&
           ctest --preset asan; } >"$deep_log" 2>&1; then
        cat "$deep_log"
        echo "coptest: the sanitizer tests failed (the log above is in $deep_log)" >&2
        exit 1
    fi
    sed -n '/tests passed/,/^$/p' "$deep_log"
    # The translator's random differential tests with a fresh seed and many
    # functions (MSP430 ones, and C++ ones through clang); an MSP430 function
    # that disagrees is kept in tests/msp430_to_8086/regressions/, a C++ one
    # that the MSP430 simulator shows to be clang's fault is counted and kept
    # in the build tree, and the seed is printed.
    seed=$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')
    if ! COPTEST_RANDOM_SEED=$seed COPTEST_RANDOM_FUNCTIONS=20000 \
        COPTEST_RANDOM_CPP_FUNCTIONS=2000 build/tests/msp430_to_8086/msp430_to_8086_tests \
        --gtest_filter='Random*' >build/random_functions.log 2>&1; then
        cat build/random_functions.log
        echo "coptest: the random differential test failed with seed $seed" >&2
        exit 1
    fi
    grep -E '^(random|sample|kept|  )' build/random_functions.log
    # Whole csmith programs, on mspdebug's MSP430 simulator and translated;
    # the seed is printed first, and a disagreeing program's seed after it.
    csmith_seed=$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')
    if ! build/tests/msp430_to_8086/csmith/csmith_differential --seed "$csmith_seed" \
        --count 300 --steps 100000000 >build/csmith_differential.log 2>&1; then
        cat build/csmith_differential.log
        echo "coptest: the csmith differential failed from seed $csmith_seed" >&2
        exit 1
    fi
    cat build/csmith_differential.log
    scripts/fuzz.sh
fi
