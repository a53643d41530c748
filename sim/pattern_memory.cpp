#include "sim/pattern_memory.h"

namespace sim {

uint8_t PatternMemory::read(uint32_t address) const {
    if (!present_) {
        return 0xFF;  // nothing drives the data lines
    }
    return cells_[address - PATTERN_WINDOW];
}

void PatternMemory::write(uint32_t address, uint8_t value) {
    if (present_) {
        cells_[address - PATTERN_WINDOW] = value;
    }
}

}  // namespace sim
