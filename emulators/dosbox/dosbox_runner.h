// Runs COPTEST.EXE in DOSBox under the DOS-side harness and reads back what
// the harness saw.
//
// One launch: a fresh folder gets the two executables, the run script and a
// DOSBox configuration (dummy video and audio drivers, no sound devices, a
// fixed number of cycles per millisecond so that the work between two timer
// ticks is the same from run to run); DOSBox runs headless with a hard limit
// on its wall time, mounts the folder as C:, runs HARNESS.EXE and exits. The
// harness runs COPTEST.EXE once for each scenario of the launch, one after
// the other, and its report comes back as one Run for each. DOSBox's own
// start-up is most of the cost of a short scenario, so scenarios share
// launches where they can.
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

#include "emulators/dosbox/harness_protocol.h"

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
    std::string command_tail;       // as typed after the program name: "SA", "FAKEFAIL"
    std::vector<ScriptedKey> keys;  // request 0: in the keyboard buffer when the child starts
    uint16_t tick_limit = 1000;     // the harness stops the child after this many ticks
    // The screen the child starts on: the harness sets this BIOS video mode
    // and selects this display page before it starts the child.
    uint8_t start_video_mode = 3;
    uint8_t start_video_page = 0;
    // Stop the child (harness::CHILD_WAITED_IN_VAIN) once it waits for a key
    // with the buffer empty and none of `keys` left to press.
    bool stop_at_key_wait_in_vain = false;
    // Also a snapshot of the screen each mode set leaves (harness::ON_CLEARED).
    bool snapshot_cleared_screens = false;
};

// A timer speed-up for runs nobody watches: sixteen times the BIOS's rate runs a
// blink cycle of the halt prompt in 70 ms instead of 1.1 s.
constexpr unsigned FAST_TIMER_SPEEDUP = 16;

struct Bench {
    std::filesystem::path dosbox = "dosbox";
    std::filesystem::path program;  // COPTEST.EXE
    std::filesystem::path harness;  // HARNESS.EXE
    std::filesystem::path folder;   // emptied and used for the run
    std::chrono::seconds wall_limit{60};
    unsigned cycles = 20000;  // instructions per emulated millisecond
    // Timer ticks come this many times faster than the BIOS's 18.2 a second
    // (1 to 64) while the children run. The program counts its waits in ticks,
    // so its halt prompt blinks the same number of ticks, in less wall time.
    unsigned timer_speedup = 1;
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

struct Launch {
    // One for each scenario that ran, in the order given; all of them unless
    // DOSBox or the harness broke down part of the way.
    std::vector<Run> runs;
    std::string error;  // empty when every scenario ran; else why not
};

// The DOSBox configuration for a run in `folder` that starts `command`.
std::string dosbox_configuration(const Bench& bench, const std::string& command = "HARNESS.EXE");

// One launch of DOSBox for one scenario.
Outcome run_scenario(const Bench& bench, const Scenario& scenario);

// One launch of DOSBox for up to harness::MAX_CHILDREN scenarios.
Launch run_scenarios(const Bench& bench, const std::vector<Scenario>& scenarios);

// The run script (RUN.BIN) for `scenarios`, one child each, with timer
// channel 0 at `timer_divisor` while they run (0: the BIOS's rate). The MAME
// rig's autoboot script reads the same file.
std::optional<std::string> write_run_script(const std::filesystem::path& file,
                                            const std::vector<Scenario>& scenarios,
                                            uint16_t timer_divisor);

// The reports of a report file (SEEN.BIN), each with its snapshots, into
// `runs`: what there is, and why not all `expected_runs` when that is so.
std::optional<std::string> read_reports(const std::filesystem::path& file, size_t expected_runs,
                                        std::vector<Run>& runs);

// The interrupt vectors that the child left other than it found them.
std::vector<unsigned> changed_vectors(const harness::Report& report);

// Runs `command` once in DOSBox on bench.folder as the caller filled it, without
// the harness, and waits for DOSBox to end. The error, with the end of DOSBox's
// log, when DOSBox could not run, failed or had to be killed.
std::optional<std::string> run_command(const Bench& bench, const std::string& command);

// The bits of port 61h that a program sets (timer 2 gate, speaker data,
// parity and channel checks); the others report the hardware.
constexpr uint8_t SPEAKER_PORT_SETTABLE_BITS = 0x0F;

}  // namespace dosbox
