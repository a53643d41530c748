// The keys of a PC keyboard as QEMU's monitor names them (its "qcodes"), for
// pressing a key that the BIOS is to give as a character and scan code.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "emulators/dosbox/dosbox_runner.h"

namespace qemu {

// The keys to hold down together, the shift key first when the character
// needs it; nothing for a key no keyboard has (a scan code of 0, a character
// the key does not give with or without shift).
std::optional<std::vector<std::string>> qcodes_of(const dosbox::Key& key);

}  // namespace qemu
