// The part of MS-DOS the program meets: the program segment prefix with the
// command tail, int 21h with the console and process functions, int 20h, and
// int 29h fast console output. Console input comes from the BIOS keyboard
// buffer; console output goes to the console device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/board_events.h"
#include "sim/console_device.h"
#include "sim/keyboard.h"
#include "sim/machine.h"
#include "sim/memory.h"
#include "sim/trace.h"

namespace sim {

constexpr uint16_t PSP_SEGMENT = 0x0800;
constexpr uint16_t PSP_PARAGRAPHS = 0x10;
constexpr uint16_t TAIL_OFFSET = 0x0080;
constexpr unsigned TAIL_CAPACITY = 126;  // characters before the closing CR

class Dos {
  public:
    Dos(Memory& memory, Trace& trace, Keyboard& keyboard, ConsoleDevice& console, KeyWaits& waits);

    // Builds the PSP as EXEC leaves it for the program.
    void load_program(const std::string& command_tail, std::optional<uint8_t> tail_length);
    uint16_t psp_segment() const { return PSP_SEGMENT; }

    void int20(pc::Registers& regs);
    void int21(pc::Registers& regs);
    void int29(pc::Registers& regs);

    // A character for the next console read: a key in the buffer, or the scan
    // code of a key whose 00h was read.
    bool character_ready() const;

  private:
    uint8_t take_character();  // only when character_ready()

    Memory& memory_;
    Trace& trace_;
    Keyboard& keyboard_;
    ConsoleDevice& console_;
    KeyWaits& waits_;
    // The scan code of a key without a character code, delivered by the next read.
    std::optional<uint8_t> held_scan_;
};

}  // namespace sim
