// Terminal keys as a PC keyboard gives them to the BIOS.
#pragma once

#include <optional>

#include "sim/machine.h"

namespace host {

// What one key read from the terminal (ncurses' get_wch) means for the PC:
// a character with its scan code, or for a key without a character (F1 to
// F12, the cursor keys) 00h and its scan code. `function_key` says that
// get_wch reported a key code rather than a character. Nothing for keys a PC
// keyboard of the time does not have.
std::optional<sim::Key> pc_key(bool function_key, unsigned code);

// The character Ctrl-C gives in raw mode: it ends the Linux program instead
// of reaching the PC.
constexpr unsigned CTRL_C = 0x03;

}  // namespace host
