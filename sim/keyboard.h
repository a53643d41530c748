// The BIOS keyboard buffer and service (int 16h). The buffer is the ring of
// the BIOS data area: head and tail offsets at 0040:001A and 0040:001C and
// sixteen words from 0040:001E, of which fifteen can hold keys (a full ring
// would look empty). A key pressed into a full ring is lost, as on a PC.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/board_events.h"
#include "sim/machine.h"
#include "sim/memory.h"
#include "sim/trace.h"

namespace sim {

class Keyboard {
  public:
    Keyboard(Memory& memory, Trace& trace, KeyWaits& waits);

    void power_on();  // empty ring

    // The keyboard interrupt: stores the key; false when the ring was full.
    bool press(Key key);
    std::optional<Key> peek() const;
    std::optional<Key> take();
    unsigned count() const;

    // int 16h, AH = service.
    void service(pc::Registers& regs);

  private:
    uint16_t head() const;
    uint16_t tail() const;
    static uint16_t next(uint16_t offset);

    Memory& memory_;
    Trace& trace_;
    KeyWaits& waits_;
};

}  // namespace sim
