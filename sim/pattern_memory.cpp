#include "sim/pattern_memory.h"

namespace sim {

uint8_t PatternMemory::read(uint32_t address) const {
    if (!present_) {
        return 0xFF;  // nothing drives the data lines
    }
    const uint32_t cell = address - PATTERN_WINDOW;
    return bad_cell_ == cell ? static_cast<uint8_t>(cells_[cell] ^ 0x01) : cells_[cell];
}

void PatternMemory::write(uint32_t address, uint8_t value) {
    if (present_) {
        cells_[address - PATTERN_WINDOW] = value;
    }
}

}  // namespace sim
