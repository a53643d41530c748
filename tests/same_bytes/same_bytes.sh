#!/usr/bin/env bash
# Whether two builds of coptest behave the same, byte for byte: the texts of
# the lists, the help and the version, the matrix, and a fixed set of
# headless runs with the report, the screenshot and the WAV they leave, each
# run's standard output, standard error and exit status; and, when both build
# folders have them, COPTEST.EXE and the DOSBox harness. For a change that
# must not change behaviour (a move, a rename): build the old tree and the new
# one, then
#
#     tests/same_bytes/same_bytes.sh OLD_BUILD NEW_BUILD
#
# where each is a build folder (with coptest, COPTEST.EXE and
# emulators/dosbox/HARNESS.EXE in it) or a coptest program. Exits 0 when
# everything is the same, 1 with the differences listed otherwise.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 OLD_BUILD NEW_BUILD (build folders or coptest programs)" >&2
    exit 2
fi

program_of() {
    if [ -d "$1" ]; then echo "$(cd "$1" && pwd)/coptest"; else echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; fi
}
old=$(program_of "$1")
new=$(program_of "$2")
for p in "$old" "$new"; do
    if [ ! -x "$p" ]; then
        echo "$0: no coptest program at $p" >&2
        exit 2
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each case: a name, then the arguments as shell words. Runs that leave files write them
# under fixed names in the case's own folder.
outputs=(--report run.json --screenshot screen.png --speaker-wav speaker.wav)
cases=(
    "help|--help"
    "version|--version"
    "list-machines|--list-machines"
    "list-machines-json|--list-machines --json"
    "list-fpus|--list-fpus"
    "list-fpus-json|--list-fpus --json"
    "matrix|--matrix"
    "matrix-every-fpu|--matrix --every-fpu --machine zefran-286"
    "matrix-report|--matrix --machine veltra --report run.json"
    "matrix-verdicts|--matrix --verdict-exit-status --every-fpu --machine nimbra --report -"
    "refused-fpu|--fpu no-such-model"
    "refused-word|SA"
    "native|--headless --screens ${outputs[*]}"
    "soft-sa|--headless --fpu soft --screens ${outputs[*]} -- SA"
    "absent|--headless --fpu absent --machine veltra ${outputs[*]}"
    "div-ulp|--headless --fpu div-ulp --keys '@200 T O F F Y' --max-ticks 900 ${outputs[*]}"
    "mul-inf|--headless --fpu mul-inf --machine nimbra --screens ${outputs[*]}"
    "mul-nan-verdict|--headless --fpu mul-nan --verdict-exit-status ${outputs[*]}"
    "mul-huge|--headless --fpu mul-huge --machine moltrix-386 ${outputs[*]}"
    "odd-control-word|--headless --fpu odd-control-word --machine veltra-lt ${outputs[*]}"
    "fakefail|--headless --screens --max-ticks 500 ${outputs[*]} -- FAKEFAIL"
    "unknown|--headless --machine unknown ${outputs[*]}"
    "no-video-bios|--headless --no-video-bios --screens ${outputs[*]}"
    "mono|--headless --start-video-mode 07 --screenshot-cell 8 ${outputs[*]}"
    "rom-change|--headless --machine veltra-ii --model-code 74 --pattern-memory no ${outputs[*]}"
    # Each check of the command line and of a run's outputs, refused or warned
    # about, in the order the checks come.
    "near-option|--fpux absent"
    "short-option|-x"
    "value-before-end|--report -- SA"
    "flag-value|--mute=1"
    "ticks-zero|--max-ticks 0"
    "cell-choice|--screenshot-cell 7"
    "version-alone|--version --mute"
    "json-alone|--json"
    "list-tail|--list-machines -- SA"
    "list-emulator|--list-fpus --dosbox"
    "both-lists|--list-machines --list-fpus"
    "empty-value|--model-byte="
    "empty-name|--report="
    "model-byte|--model-byte ZZ"
    "model-code|--model-code 123"
    "video-mode|--start-video-mode 09"
    "video-page|--start-video-page 4"
    "signature|--signature maybe"
    "pattern-memory|--pattern-memory perhaps"
    "mute-sound|--mute --sound --machine nosuch"
    "machine|--machine zef --every-fpu"
    "every-fpu|--every-fpu --no-8087"
    "every-fpu-fpu|--matrix --every-fpu --fpu absent"
    "no-8087|--no-8087 --dosbox --mame"
    "two-emulators|--dosbox --mame --fpu absent"
    "emulator-option|--dosbox --fpu absent --max-ticks 70000"
    "emulator-ticks|--mame --max-ticks 70000 --harness-exe x"
    "emulator-harness|--qemu --harness-exe x"
    "video-bios|--no-video-bios --start-video-page 1 --matrix --screens"
    "matrix-single|--matrix --screens --screenshot-cell 8"
    "cell-alone|--screenshot-cell 8 --exit-sequence ABC"
    "exit-sequence|--exit-sequence abcd1"
    "tail-words|--headless --quiet --exit-sequence qwert -- sa --mute XYZ/fakefail $(printf 'W%.0s' {1..130})"
    "keys|--headless --keys 'F13 @x'"
    "report-folder|--headless --report no-such-folder/run.json"
    "same-output|--headless --report same.out --screenshot same.out"
    "font|--headless --screenshot shot.png --font missing.psf"
    "sound-headless|--headless --sound --fpu absent"
    "quiet-stop|--headless --quiet --fpu div-ulp --verdict-exit-status"
)

run_all() {  # program, folder
    local program=$1 into=$2 entry name args
    for entry in "${cases[@]}"; do
        name=${entry%%|*}
        args=${entry#*|}
        mkdir -p "$into/$name"
        # The arguments are shell words: a key script is quoted as one.
        (cd "$into/$name" && set +e
         eval "set -- $args"
         "$program" "$@" >stdout 2>stderr </dev/null
         echo $? >status)
    done
}

# The program's own path appears in no text: both run as "coptest".
mkdir -p "$work/old-bin" "$work/new-bin"
ln -s "$old" "$work/old-bin/coptest"
ln -s "$new" "$work/new-bin/coptest"
run_all "$work/old-bin/coptest" "$work/old"
run_all "$work/new-bin/coptest" "$work/new"

differences=0
if ! diff -r "$work/old" "$work/new" >"$work/diff"; then
    cat "$work/diff"
    differences=1
fi
files=$(find "$work/new" -type f | wc -l)

# The DOS executables, when both sides are build folders that have them.
exes=0
if [ -d "$1" ] && [ -d "$2" ]; then
    for exe in COPTEST.EXE emulators/dosbox/HARNESS.EXE; do
        if [ -f "$1/$exe" ] && [ -f "$2/$exe" ]; then
            exes=$((exes + 1))
            if ! cmp "$1/$exe" "$2/$exe"; then
                differences=1
            fi
        elif [ -f "$1/$exe" ] || [ -f "$2/$exe" ]; then
            echo "$exe: only in one of the builds"
            differences=1
        fi
    done
fi

if [ $differences -ne 0 ]; then
    echo "same_bytes: the two builds differ (above)" >&2
    exit 1
fi
echo "same_bytes: ${#cases[@]} cases, $files files and $exes DOS executables the same"
