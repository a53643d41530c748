// The Linux program's options and what they mean for a run: the machine,
// the tick limit, the lists of machines and coprocessor models. Reading them
// from the command line is host/command_line/option_parser.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/machine.h"

namespace host {

// Without --max-ticks a run in virtual time stops at this tick (about 3.7
// minutes of PC time); a run paced in real time in a terminal has no limit.
constexpr uint64_t DEFAULT_MAX_TICKS = 4000;

struct Options {
    std::string machine{sim::DEFAULT_PROFILE};
    std::optional<uint8_t> model_byte;
    std::optional<uint8_t> model_code;
    std::optional<bool> signature_matches;
    std::optional<bool> pattern_memory;
    std::string fpu = sim::default_fpu_model();
    bool no_video_bios = false;
    std::optional<uint8_t> start_video_mode;  // the mode and page the program finds
    std::optional<uint8_t> start_video_page;
    std::string keys;
    std::optional<std::string> exit_sequence;  // five letters; never echoed
    std::optional<uint64_t> max_ticks;         // as given; see effective_max_ticks
    bool screens = false;
    std::string command_tail;  // as DOS stores it: a leading space, then the words

    // How the run is shown.
    bool headless = false;  // print the screen even when stdout is a terminal
    bool fast = false;      // virtual time in a terminal too
    bool mute = false;      // no sound on the audio device
    bool sound = false;     // sound wanted: say so when no audio device opens
    bool quiet = false;     // no verdict line, no note of where a run stopped
    std::string font;       // console font for screenshots; empty: the default

    // What the run leaves behind.
    std::string speaker_wav;
    std::string screenshot;
    std::string screenshot_dir;
    std::string screenshot_cell;  // "8" or "9" pixels a cell; empty: 9
    std::string report;
    bool verdict_exit_status = false;

    // The matrix: every profile (or the one --machine names), with the --fpu
    // model or with every model.
    bool matrix = false;
    bool every_fpu = false;
    bool machine_given = false;

    // COPTEST.EXE itself in DOSBox, and where its files are when not found
    // beside the program.
    bool dosbox = false;
    // COPTEST.EXE on MAME's 8088, with its 8087 or (no_8087) without one.
    bool mame = false;
    bool no_8087 = false;
    // The floppy image booted on QEMU's ISA PC or on Bochs.
    bool qemu = false;
    bool bochs = false;
    std::string coptest_exe;
    std::string harness_exe;
};

// The tick limit of a run: --max-ticks, else none when the run is shown live
// in a terminal, in real time or with --fast (the operator ends it, and may sit
// at a prompt for as long as they like), else DEFAULT_MAX_TICKS.
uint64_t effective_max_ticks(const Options& options, bool live);

// The machine the options describe, or an error message.
std::optional<sim::MachineConfig> machine_config(const Options& options, std::string& error);

// A ROM setting that the options change from the profile's: the report's
// field name ("model_byte") and the words of the matrix ("model byte FE").
struct RomChange {
    std::string field;
    std::string shown;
};
std::vector<RomChange> rom_changes(const Options& options);

// The --list-machines and --list-fpus texts, and the shorter lists of --help
// (one line a profile, one line a model).
std::string machine_list();
std::string fpu_list();
std::string machine_names();
std::string fpu_names();
// --list-machines --json and --list-fpus --json: {"machines": [...]} and
// {"fpus": [...]} (one object when both are asked), each entry with the
// facts of the text lists and "default" true for the one a run takes when
// --machine or --fpu is not given.
std::string choices_json(bool machines, bool fpus);

}  // namespace host
