#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang into build-fuzz/ and runs each for
# a bounded time (FUZZ_SECONDS, default 30) on a copy of its seed corpus in
# tests/fuzz/corpus. A crash stops with the input that caused it, to be kept
# in the corpus as a regression case. Then whole command lines of random
# options against the sanitizer build (tests/fuzz/command_line_fuzz.py).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
out=build-fuzz
mkdir -p "$out"
flags=(-std=gnu++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
       -fno-omit-frame-pointer -I. -Isrc)
build() {
    local name=$1
    shift
    clang++ "${flags[@]}" "tests/fuzz/${name}_fuzzer.cpp" "$@" -o "$out/${name}_fuzzer"
}
build font base/console_font.cpp -lz
build key_script sim/key_script.cpp
build cmdline src/cmdline/tokenizer.cpp
# The report's code is built here; the simulated PC and the system it names
# (the verdicts, the default coprocessor model) come from the default build,
# which links position dependent.
cmake --build --preset default -j2 --target coptest_system coptest_sim >/dev/null
build report record/report.cpp record/run_record.cpp base/output_file.cpp base/output_folders.cpp \
    base/file_identity.cpp base/leftovers.cpp \
    record/options.cpp record/fpu_outcomes.cpp base/message_text.cpp record/name_match.cpp \
    base/standard_output.cpp base/help_layout.cpp sim/cp437.cpp \
    -fno-pie -no-pie -Wl,--start-group build/src/libcoptest_system.a build/sim/libcoptest_sim.a \
    -Wl,--end-group
for name in font key_script cmdline report; do
    work="$out/corpus-$name"
    rm -rf "$work"
    cp -r "tests/fuzz/corpus/$name" "$work"
    echo "coptest: fuzzing $name for ${seconds}s" >&2
    "$out/${name}_fuzzer" -max_total_time="$seconds" -max_len=4096 \
        -artifact_prefix="$out/$name-" "$work" tests/fuzz/corpus/$name >"$out/$name.log" 2>&1 ||
        { tail -n 40 "$out/$name.log" >&2; echo "coptest: the $name fuzzer failed" >&2; exit 1; }
done

# Whole command lines of random options against the sanitizer build's
# coptest (./test.sh --deep builds it first), each case in a folder of its own.
if [ -x build-asan/coptest ]; then
    echo "coptest: whole command lines under the sanitizers for ${seconds}s" >&2
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0 \
        python3 tests/fuzz/command_line_fuzz.py build-asan/coptest --seconds "$seconds" ||
        { echo "coptest: the whole-command-line fuzz failed" >&2; exit 1; }
else
    echo "coptest: no build-asan/coptest (./test.sh --deep builds it): whole command lines left out" >&2
fi
