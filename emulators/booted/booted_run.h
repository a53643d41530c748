// One run of a booted disk image on a Machine: the driver polls the text
// page, keeps every screen that settles (the same at two or three polls in
// a row, as the Machine asks, over an emulated millisecond) and, where the
// Machine stops at mode sets, the screen each is about to clear,
// presses the key script's keys at the program's own timer ticks (the BIOS's
// tick count since the program's first screen), and stops at the end the
// image shows, at a boot error, at the tick limit or once the program waits
// for a key that no scripted key will end. What it saw comes back in the
// DOSBox harness's run format, so that the same printing and checks read it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "emulators/booted/booted_machine.h"
#include "emulators/process/headless_process.h"
#include "sim/machine.h"

namespace booted {

// What the image shows, as the driver recognises it on a settled screen.
struct Watch {
    // The program has started: its screens count from here, and so do its ticks.
    std::function<bool(const harness::Screen&)> started;
    // The program has ended and what ran it shows its return code; nothing
    // while it has not. Asked at every look, settled or not: it must know
    // only a whole line.
    std::function<std::optional<int>(const harness::Screen&)> ended;
    // The machine could not start the program and says why on the screen.
    std::function<std::optional<std::string>(const harness::Screen&)> failed;
};

struct Scenario {
    sim::KeyScript keys;  // typed ahead: pressed as soon as the machine runs
    uint32_t tick_limit = 1000;
    // Stop once every key is pressed and the program showed nothing new for
    // harness::KEY_WAIT_IN_VAIN_TICKS ticks (a key wait, a blinking prompt).
    bool stop_at_key_wait_in_vain = true;
    // Texts whose first settled appearance on the screen is timed.
    std::vector<std::string> marks;
    // Wall time between two looks at the machine.
    std::chrono::microseconds poll{10'000};
};

struct Result {
    // snapshots: the program's settled screens, a repeat of the one before
    // left out; report: outcome, return code, the ticks at the end and what
    // the ROM holds where the program looks.
    dosbox::Run run;
    bool started = false;
    std::optional<std::string> boot_error;      // what the screen said
    std::optional<harness::Screen> end_screen;  // the screen that showed the end
    double start_seconds = 0;                   // emulated, at the first screen of the program
    double end_seconds = 0;                     // emulated, when the end was seen
    // Emulated seconds of the look that first saw each mark, and of the look
    // before it, which did not: the mark came between the two.
    std::vector<std::optional<double>> marks;
    std::vector<double> marks_after;
    std::string error;  // the emulator failed
};

Result run(Machine& machine, const Watch& watch, const Scenario& scenario);

// Once the emulator `name` has ended: why it did not end as it should, when
// the run itself found nothing wrong, and after any error what the emulator
// wrote to its log.
void note_emulator_end(Result& result, const emulators::ProcessEnd& end, const std::string& name,
                       std::chrono::seconds wall_limit, const std::filesystem::path& log);

// The text page of the active display page and the cursor, as the BIOS data
// area describes them; nothing when the memory cannot be read.
std::optional<harness::Screen> read_screen(Machine& machine, uint16_t& ticks);

// The rows of a screen, trailing blanks dropped.
std::vector<std::string> rows_of(const harness::Screen& screen);

}  // namespace booted
