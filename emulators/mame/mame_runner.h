// Runs COPTEST.EXE on MAME's exact 8088 and reads back what the autoboot
// script (emulators/mame/coptest.lua) saw.
//
// Two machines: MAME's driver epc, an 8088 with an 8087 at 4.77 MHz, and
// ibm5160, an 8088 PC/XT without a coprocessor, both on the free BIOS built
// from the third-party source. epc's single-density drive does not boot a PC
// floppy, so the DOS stand-in of floppy/stand_in.asm stands in for DOS there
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
    // Scenarios (by index) whose screen MAME itself draws: a few frames into
    // the first key wait its snapshot is taken and the child is stopped.
    std::vector<size_t> pictured;
    // Texts whose first appearance in what each child writes through the
    // BIOS (one character a write call) is timed: Times::marks.
    std::vector<std::string> marks;
    // Scenarios (by index) whose every instruction from the child's start to
    // its end MAME's debugger writes down (Times::trace); MAME runs with its
    // debugger, headless, for them.
    std::vector<size_t> traced;
};

// A DOS call the child made, as the loader saw it.
struct DosCall {
    uint8_t interrupt = 0x21;
    uint16_t ax = 0;
};

enum class Service { Video, Keyboard, Dos, Timer };

// The emulated time inside one function of a service: the BIOS's video
// (int 10h), keyboard (int 16h) and timer (int 08h, with the int 1Ch it
// calls) services, the loader's DOS calls (int 20h, 21h, 29h). Each call
// counts from the call to its return, less the time of other services inside
// it (a timer tick during a video call is the timer's, a DOS call's keyboard
// read the keyboard's) and less what the loader's hooks add to it.
struct ServiceTime {
    Service service = Service::Video;
    uint8_t interrupt = 0;
    uint8_t function = 0;  // AH; 0 for the timer, int 20h and int 29h
    unsigned calls = 0;    // the child's own calls
    // Calls the service made to itself inside those (the BIOS's teletype
    // writing through its own int 10h): their time is in the outer calls'.
    unsigned nested = 0;
    double seconds = 0;
};

// Emulated seconds spent inside the services up to a moment of a child's run.
struct Inside {
    double video = 0;
    double keyboard = 0;
    double dos = 0;
    double timer = 0;
    // What the loader's video and keyboard hooks added to those calls between
    // their two rings (Launch::hook_window a call), counted here instead.
    double hooks = 0;
};

// The moment a child's written text first ended with one of Bench::marks.
struct Mark {
    double time = 0;           // emulated seconds since power-on
    unsigned video_calls = 0;  // the child's video calls so far, nested ones left out
    Inside inside;             // since the child's entry
};

// What the harness format has no room for.
struct Times {
    double entry = 0;  // emulated seconds since power-on at the child's first instruction
    double end = 0;    // at its exit (or its stop)
    std::vector<double> snapshots;           // one for each snapshot of the run
    unsigned video_calls = 0;                // int 10h calls of the child, nested ones included
    std::vector<ServiceTime> services;       // by service and function, as first called
    Inside inside;                           // from the entry to the end
    std::vector<std::optional<Mark>> marks;  // one for each of Bench::marks, if it came
    // Returns the script heard without their call, or the other way round
    // (a call still open at the end is closed there, as the int 21h 4Ch is).
    unsigned unbalanced = 0;
    // For a traced scenario: MAME's trace, one instruction a line, the
    // linear address at which the child's code segment starts, and where the
    // loader lies: [loader_base, loader_end).
    std::filesystem::path trace;
    uint32_t code_base = 0;
    uint32_t loader_base = 0;
    uint32_t loader_end = 0;
};

// MAME's snapshot of the machine's screen (PNG, its native size) and the
// text screen in video memory at that moment.
struct Picture {
    std::filesystem::path png;
    harness::Screen screen{};
    double time = 0;  // emulated seconds since power-on
};

struct Child {
    dosbox::Run run;
    Times times;
    std::vector<DosCall> dos_calls;
    std::optional<Picture> picture;  // for a pictured scenario
};

struct Launch {
    double boot = 0;  // emulated seconds at the BIOS's boot interrupt
    // Emulated seconds the hooks add between their two rings of a video or
    // keyboard call, measured by the loader's calibration.
    double hook_window = 0;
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

// `drive_b` empty: DOSDISK.IMG in drive A, whose AUTOEXEC.BAT runs
// A:COPTEST SA. Else DOSDISKB.IMG in A, whose AUTOEXEC.BAT runs B:COPTEST SA,
// and a copy of the floppy image `drive_b` in B.
DosRun run_dos(const Bench& bench, const std::filesystem::path& drive_b = {});

// The floppy image (coptest.img) booted by itself: its boot sector, the DOS
// stand-in and the COPTEST.EXE on it, no loader. ibm5160 boots it from MAME's
// own drive; epc's drive reads no PC floppy, so there the script serves the
// BIOS's disk service (int 13h) from the image file (DRIVE.BIN), and can fail
// reads of chosen sectors. Keys go into the BIOS keyboard buffer at the
// keyboard calls of the program (or of the stand-in), each once its text
// has been on the screen.
struct BootKey {
    std::string after;  // a text on the screen
    uint8_t character = 0;
    uint8_t scan = 0;
};

struct BootPlan {
    std::filesystem::path image;
    std::vector<BootKey> keys;
    std::string end_line;               // the run ends when this line comes onto the screen...
    unsigned end_count = 1;             // ...for this time
    std::vector<unsigned> bad_sectors;  // epc: logical sectors the script's drive fails
};

// A BIOS disk call the script's drive served (epc).
struct DiskCall {
    uint8_t function = 0;  // AH
    unsigned sector = 0;   // the first logical sector of a read
    unsigned count = 0;
    bool succeeded = false;
    double time = 0;
};

struct BootRun {
    std::vector<harness::Screen> screens;  // every distinct screen, in order
    std::vector<double> times;             // emulated seconds, one for each screen
    std::vector<double> boots;             // each boot interrupt (int 19h)
    std::vector<double> keys;              // each key as it was pressed
    std::vector<DiskCall> disk_calls;
    // ibm5160: the calls of the BIOS's disk service on MAME's own drive, as
    // they came in (whether they succeeded is not seen).
    std::vector<DiskCall> bios_disk_calls;
    std::string error;
};

BootRun run_boot(const Bench& bench, const BootPlan& plan);

// The lines of a screen, trailing blanks dropped, for messages.
std::string screen_text(const harness::Screen& screen);

}  // namespace mame
