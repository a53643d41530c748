// The four-byte pattern memory at B9FF:000C that port 04C0h switches onto the
// bus. Switched in (port value 0Fh) the window is this RAM when the board has
// it, or an empty bus when it does not; switched out it is ordinary memory.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sim/memory.h"

namespace sim {

constexpr uint16_t PATTERN_SWITCH_PORT = 0x04C0;
constexpr uint8_t PATTERN_SWITCH_ON = 0x0F;
constexpr uint32_t PATTERN_WINDOW = physical_address(0xB9FF, 0x000C);
constexpr uint32_t PATTERN_WINDOW_SIZE = 4;

class PatternMemory {
  public:
    PatternMemory(bool present, std::optional<uint8_t> bad_cell)
        : present_(present), bad_cell_(bad_cell) {}

    void write_switch(uint8_t value) { switch_ = value; }
    uint8_t switch_value() const { return switch_; }
    bool present() const { return present_; }

    bool decodes(uint32_t address) const {
        return switch_ == PATTERN_SWITCH_ON && address >= PATTERN_WINDOW &&
               address < PATTERN_WINDOW + PATTERN_WINDOW_SIZE;
    }
    // Only for addresses that decodes() claims.
    uint8_t read(uint32_t address) const;
    void write(uint32_t address, uint8_t value);

  private:
    bool present_;
    std::optional<uint8_t> bad_cell_;
    uint8_t switch_ = 0x00;
    std::array<uint8_t, PATTERN_WINDOW_SIZE> cells_{};
};

}  // namespace sim
