// Scenarios that every emulator suite runs the same way, DOSBox's and MAME's:
// keys typed ahead of the waits, and restarts at the halt prompt. Each comes
// as the emulator's scenario (keys at the child's own keyboard requests) and
// the simulated PC's (keys at ticks inside the same blink cycles).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/dosbox/dosbox_suite.h"

namespace emulator_scenarios {

// How a suite makes a scenario for its emulator and for the simulated PC that
// stands for it, from a command tail and keys.
struct Makers {
    std::function<dosbox::Scenario(std::string tail, std::vector<dosbox::ScriptedKey> keys)>
        emulator;
    std::function<sim::MachineConfig(std::string_view tail, std::string_view keys)> simulated;
};

// Keys in the buffer when the program starts, a character key and an
// extended key (00h, then its scan code), before the wait and before the halt
// prompt: "character before the wait text", "extended key before the wait
// text", "character before the halt prompt", "extended key before the halt
// prompt". Before the prompt the first letter of the exit sequence; the other
// four come after the first cycle, the whole sequence after the second, and
// only the second may end the prompt. The extended key typed ahead of the
// prompt has that letter for its scan code (54h, "T", is Shift-F1), so a scan
// code left over from the emptying would count as that letter.
std::vector<dosbox_suite::Case> typed_ahead(const Makers& make);

// F1 at the end of the first blink cycle of each of `restarts` prompts, then
// the exit sequence after the first cycle of the last one.
struct RestartKeys {
    std::vector<dosbox::ScriptedKey> emulator;
    std::string simulated;  // key-script notation, twenty ticks a cycle
};
RestartKeys restarts_then_exit(int restarts);

}  // namespace emulator_scenarios
