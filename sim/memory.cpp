#include "sim/memory.h"

#include "sim/pattern_memory.h"

namespace sim {

Memory::Memory() : bytes_(MEMORY_SIZE, 0) {}

uint8_t Memory::read(uint32_t address) const {
    address &= MEMORY_SIZE - 1;
    if (pattern_ != nullptr && pattern_->decodes(address)) {
        return pattern_->read(address);
    }
    return bytes_[address];
}

void Memory::write(uint32_t address, uint8_t value) {
    address &= MEMORY_SIZE - 1;
    if (pattern_ != nullptr && pattern_->decodes(address)) {
        pattern_->write(address, value);
        return;
    }
    if (address >= ROM_START) {
        return;  // the ROM ignores the write
    }
    bytes_[address] = value;
}

uint16_t Memory::read_raw_word(uint32_t address) const {
    return static_cast<uint16_t>(read_raw(address) | (read_raw(address + 1) << 8));
}

void Memory::write_raw_word(uint32_t address, uint16_t value) {
    write_raw(address, static_cast<uint8_t>(value));
    write_raw(address + 1, static_cast<uint8_t>(value >> 8));
}

void Memory::write_raw_text(uint32_t address, const char* text, unsigned length) {
    for (unsigned i = 0; i < length; ++i) {
        write_raw(address + i, static_cast<uint8_t>(text[i]));
    }
}

}  // namespace sim
