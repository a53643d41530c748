// Runs COPTEST.EXE on MAME's exact 8088 and reads back what the autoboot
// script (emulators/mame/coptest.lua) saw.
//
// Two machines: MAME's driver epc, an 8088 with an 8087 at 4.77 MHz, and
// ibm5160, an 8088 PC/XT without a coprocessor, both on the free BIOS built
// from the third-party source. epc's single-density drive does not boot a PC
// floppy, so the loader of emulators/mame/loader.asm stands in for DOS there
// (and on ibm5160 too, where keys are wanted): one launch runs up to
// harness::MAX_CHILDREN scenarios, with the DOSBox harness's run script and
// report format, so that the same checks read both. On ibm5160 the real DOS
// also boots from a copy of the third-party floppy and runs `COPTEST SA` from
// its AUTOEXEC.BAT.
//
// Keys are pressed at the program's own keyboard requests, never by time.
// The wall-time limit only guards against MAME itself running away; the
// children are stopped at their tick limits.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "emulators/dosbox/dosbox_runner.h"

namespace mame {

enum class Machine {
    WithCoprocessor,     // epc: 8088 + 8087
    WithoutCoprocessor,  // ibm5160: 8088 alone
};

// The MAME driver of a machine ("epc", "ibm5160").
std::string driver(Machine machine);

// What the rig needs, made by the build (emulators/mame/CMakeLists.txt).
struct Files {
    std::filesystem::path mame = "mame";
    std::filesystem::path program;  // COPTEST.EXE
    // roms/, LOADER.BIN, coptest.lua and DOSDISK.IMG, as the build left them.
    std::filesystem::path rig;
};

// What of `files` is not there, one item a line; empty when nothing is missing.
std::string missing(const Files& files, bool with_dos_disk);

struct Bench {
    Files files;
    Machine machine = Machine::WithCoprocessor;
    std::filesystem::path folder;  // emptied and used for the run
    std::chrono::seconds wall_limit{60};
};

// A DOS call the child made, as the loader saw it.
struct DosCall {
    uint8_t interrupt = 0x21;
    uint16_t ax = 0;
};

// What the harness format has no room for.
struct Times {
    double entry = 0;  // emulated seconds since power-on at the child's first instruction
    double end = 0;    // at its exit (or its stop)
    std::vector<double> snapshots;  // one for each snapshot of the run
    unsigned video_calls = 0;       // int 10h calls of the child
};

struct Child {
    dosbox::Run run;
    Times times;
    std::vector<DosCall> dos_calls;
};

struct Launch {
    double boot = 0;  // emulated seconds at the BIOS's boot interrupt
    std::vector<Child> children;
    std::string error;  // empty when every scenario ran; else why not
};

// One MAME launch for up to harness::MAX_CHILDREN scenarios under the loader.
Launch run_scenarios(const Bench& bench, const std::vector<dosbox::Scenario>& scenarios);

// A run of the real DOS from the floppy.
struct DosRun {
    std::vector<harness::Screen> screens;  // every distinct screen, in order
    std::vector<double> times;             // emulated seconds, one for each screen
    // The return code AUTOEXEC.BAT read through ERRORLEVEL: 0, or 1 for
    // "1 or more".
    std::optional<int> return_code;
    std::string error;
};

DosRun run_dos(const Bench& bench);

// The lines of a screen, trailing blanks dropped, for messages.
std::string screen_text(const harness::Screen& screen);

}  // namespace mame
