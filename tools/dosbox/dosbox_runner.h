// Runs COPTEST.EXE in DOSBox under the DOS-side harness and reads back what
// the harness saw.
//
// One run: a fresh folder gets the two executables, the run script and a
// DOSBox configuration (dummy video and audio drivers, no sound devices, a
// fixed number of cycles per millisecond so that the work between two timer
// ticks is the same from run to run); DOSBox runs headless with a hard limit
// on its wall time, mounts the folder as C:, runs HARNESS.EXE and exits; the
// harness's report comes back as a Run.
//
// Keys are released by the child's own progress (its Nth keyboard request),
// never by time; the child itself is stopped after a number of timer ticks.
// The wall-time limit only guards against DOSBox itself hanging.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/dosbox/harness_protocol.h"

namespace dosbox {

struct Key {
    uint8_t character = 0;  // AL of int 16h
    uint8_t scan = 0;       // AH of int 16h
};

struct ScriptedKey {
    Key key;
    harness::Trigger trigger = harness::ON_STATUS_REQUEST;
    uint16_t request = 1;  // pressed at the child's Nth request of that kind
};

struct Scenario {
    std::string command_tail;  // as typed after the program name: "SA", "FAKEFAIL"
    std::vector<ScriptedKey> keys;
    uint16_t tick_limit = 1000;  // the harness stops the child after this many ticks
};

struct Bench {
    std::filesystem::path dosbox = "dosbox";
    std::filesystem::path program;  // COPTEST.EXE
    std::filesystem::path harness;  // HARNESS.EXE
    std::filesystem::path folder;   // emptied and used for the run
    std::chrono::seconds wall_limit{60};
    unsigned cycles = 20000;  // instructions per emulated millisecond
};

struct Snapshot {
    harness::Reason reason = harness::ON_MODE_SET;
    harness::Progress progress = {};
    harness::Screen screen = {};

    uint8_t character(unsigned column, unsigned row) const;
    uint8_t attribute(unsigned column, unsigned row) const;
};

struct Run {
    harness::Report report = {};
    std::vector<Snapshot> snapshots;
};

struct Outcome {
    std::optional<Run> run;  // empty when DOSBox or the harness failed
    std::string error;       // why, with the end of DOSBox's output
};

// The DOSBox configuration for a run in `folder` that starts `command`.
std::string dosbox_configuration(const Bench& bench, const std::string& command = "HARNESS.EXE");

Outcome run_scenario(const Bench& bench, const Scenario& scenario);

// Runs `command` once in DOSBox on bench.folder as the caller filled it, without
// the harness, and waits for DOSBox to end. The error, with the end of DOSBox's
// log, when DOSBox could not run, failed or had to be killed.
std::optional<std::string> run_command(const Bench& bench, const std::string& command);

// The bits of port 61h that a program sets (timer 2 gate, speaker data,
// parity and channel checks); the others report the hardware.
constexpr uint8_t SPEAKER_PORT_SETTABLE_BITS = 0x0F;

}  // namespace dosbox
