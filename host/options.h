// The Linux program's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/machine.h"

namespace host {

struct Options {
    std::string machine{sim::DEFAULT_PROFILE};
    std::optional<uint8_t> model_byte;
    std::optional<uint8_t> model_code;
    std::optional<bool> signature_matches;
    std::optional<bool> pattern_memory;
    std::string fpu = sim::default_fpu_model();
    bool no_video_bios = false;
    std::string keys;
    std::optional<std::string> exit_sequence;  // five letters; never echoed
    uint64_t max_ticks = 4000;
    bool screens = false;
    std::string command_tail;  // as DOS stores it: a leading space, then the words
};

// What parse_options made of argv.
struct ParseOutcome {
    std::optional<Options> options;  // set when the program should run
    int exit_status = 0;             // otherwise: 0 after --help, 2 after a usage error
};

ParseOutcome parse_options(int argc, char** argv);

// The machine the options describe, or an error message.
std::optional<sim::MachineConfig> machine_config(const Options& options, std::string& error);

}  // namespace host
