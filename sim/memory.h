// The processor's 1 MiB address space: RAM below F0000h, the ROM above it, and
// the pattern memory window that port 04C0h switches in over ordinary memory.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

class PatternMemory;

constexpr uint32_t MEMORY_SIZE = 0x100000;
constexpr uint32_t ROM_START = 0xF0000;

// segment * 16 + offset, wrapping at 1 MiB as an 8086 does (no A20 line).
constexpr uint32_t physical_address(uint16_t segment, uint16_t offset) {
    return ((uint32_t{segment} << 4) + offset) & (MEMORY_SIZE - 1);
}

class Memory {
  public:
    Memory();

    // As the processor sees it: the pattern memory window when it is switched
    // in, and writes to the ROM lost.
    uint8_t read(uint32_t address) const;
    void write(uint32_t address, uint8_t value);

    // The chips themselves, for setting up the ROM and for tests.
    uint8_t read_raw(uint32_t address) const { return bytes_[address & (MEMORY_SIZE - 1)]; }
    void write_raw(uint32_t address, uint8_t value) { bytes_[address & (MEMORY_SIZE - 1)] = value; }
    uint16_t read_raw_word(uint32_t address) const;
    void write_raw_word(uint32_t address, uint16_t value);
    void write_raw_text(uint32_t address, const char* text, unsigned length);

    void attach(PatternMemory* pattern) { pattern_ = pattern; }

  private:
    std::vector<uint8_t> bytes_;
    PatternMemory* pattern_ = nullptr;
};

}  // namespace sim
