// Where the ROM BIOS keeps its variables, in segment 0040h, as PC BIOSes lay
// them out. The simulated services keep their state there too, so a program
// that looks at the data area sees what it would see on a PC.
#pragma once

#include <cstdint>

#include "sim/memory.h"

namespace sim::bda {

constexpr uint16_t SEGMENT = 0x0040;
constexpr uint32_t at(uint16_t offset) {
    return physical_address(SEGMENT, offset);
}

constexpr uint16_t EQUIPMENT = 0x0010;        // word; bits 5-4 the initial video mode
constexpr uint16_t MEMORY_KIB = 0x0013;       // word
constexpr uint16_t KEYBOARD_HEAD = 0x001A;    // word: offset in 0040h of the next key
constexpr uint16_t KEYBOARD_TAIL = 0x001C;    // word: offset where the next key goes
constexpr uint16_t KEYBOARD_BUFFER = 0x001E;  // 16 words, one always left free
constexpr uint16_t KEYBOARD_BUFFER_END = 0x003E;
constexpr uint16_t VIDEO_MODE = 0x0049;     // byte
constexpr uint16_t VIDEO_COLUMNS = 0x004A;  // word
constexpr uint16_t VIDEO_PAGE_SIZE = 0x004C;
constexpr uint16_t VIDEO_PAGE_START = 0x004E;
constexpr uint16_t CURSOR_POSITIONS = 0x0050;  // 8 words: column low byte, row high byte
constexpr uint16_t CURSOR_SHAPE = 0x0060;      // word: end line low, start line high
constexpr uint16_t ACTIVE_PAGE = 0x0062;
constexpr uint16_t CRTC_PORT = 0x0063;  // word
constexpr uint16_t CRT_MODE_REGISTER = 0x0065;
constexpr uint16_t CRT_PALETTE = 0x0066;
constexpr uint16_t TICK_COUNT = 0x006C;  // dword
constexpr uint16_t MIDNIGHT = 0x0070;    // byte
constexpr uint16_t KEYBOARD_BUFFER_START_PTR = 0x0080;
constexpr uint16_t KEYBOARD_BUFFER_END_PTR = 0x0082;
constexpr uint16_t VIDEO_ROWS_MINUS_ONE = 0x0084;
constexpr uint16_t VIDEO_INFO = 0x0087;  // bit 7: the last mode set kept the screen

constexpr uint32_t TICKS_PER_DAY = 0x1800B0;

}  // namespace sim::bda
