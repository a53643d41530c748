// The code the simulated PC can run: each simulated service or program
// handler sits at a physical address, and an interrupt or far call runs
// whatever sits at the address it leads to. Changing a vector therefore
// changes what runs, as it does on a PC.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "pc/pc.h"

namespace sim {

enum class CodeKind : uint8_t {
    Firmware,        // a BIOS or DOS routine of the board: it enables interrupts as it runs
    ProgramHandler,  // a function of the program: entered like an interrupt handler
};

struct CodeEntry {
    std::string name;
    CodeKind kind = CodeKind::Firmware;
    std::function<void(pc::Registers&)> firmware;  // Firmware
    void (*handler)() = nullptr;                   // ProgramHandler
};

class ServiceMap {
  public:
    void add_firmware(uint32_t address, std::string name,
                      std::function<void(pc::Registers&)> service) {
        entries_[address] =
            CodeEntry{std::move(name), CodeKind::Firmware, std::move(service), nullptr};
    }
    void add_handler(uint32_t address, std::string name, void (*handler)()) {
        entries_[address] = CodeEntry{std::move(name), CodeKind::ProgramHandler, {}, handler};
    }
    const CodeEntry* find(uint32_t address) const {
        const auto found = entries_.find(address);
        return found == entries_.end() ? nullptr : &found->second;
    }

  private:
    std::map<uint32_t, CodeEntry> entries_;
};

}  // namespace sim
