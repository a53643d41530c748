// The sixteen colours of a VGA in its text modes, by attribute nibble.
#pragma once

#include <array>
#include <cstdint>

namespace host {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// Blue is bit 0, green bit 1, red bit 2, intensity bit 3; colour 6 is brown,
// not dark yellow, as the VGA's default palette has it.
constexpr std::array<Rgb, 16> VGA_PALETTE = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

// Colour mode 3 shows attribute bit 7 as blinking, which leaves three bits of
// background.
constexpr uint8_t foreground_of(uint8_t attribute) {
    return attribute & 0x0F;
}
constexpr uint8_t background_of(uint8_t attribute) {
    return (attribute >> 4) & 0x07;
}
constexpr bool blinks(uint8_t attribute) {
    return (attribute & 0x80) != 0;
}

}  // namespace host
