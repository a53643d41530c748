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

// How a cell's attribute shows, at the moment a blinking character is shown.
struct CellLook {
    Rgb foreground;
    Rgb background;
    bool underline = false;
};

constexpr CellLook colour_look(uint8_t attribute) {
    return {VGA_PALETTE[foreground_of(attribute)], VGA_PALETTE[background_of(attribute)], false};
}

// Mode 7, the monochrome display's: no colours, only the rules of its
// attributes. 00h (and 08h, 80h, 88h) shows nothing; 70h is reverse video,
// black on grey; a foreground of 1 (01h, 09h) is underlined; bit 3 makes the
// foreground bright; every other background is black. Bit 7 blinks.
constexpr Rgb MONO_NORMAL = {0xAA, 0xAA, 0xAA};
constexpr Rgb MONO_BRIGHT = {0xFF, 0xFF, 0xFF};
constexpr Rgb MONO_BLACK = {0x00, 0x00, 0x00};

constexpr CellLook monochrome_look(uint8_t attribute) {
    const uint8_t foreground = attribute & 0x07;
    const uint8_t background = (attribute >> 4) & 0x07;
    const bool bright = (attribute & 0x08) != 0;
    if (foreground == 0 && background == 0) {
        return {MONO_BLACK, MONO_BLACK, false};
    }
    if (foreground == 0 && background == 7) {
        return {MONO_BLACK, MONO_NORMAL, false};
    }
    return {bright ? MONO_BRIGHT : MONO_NORMAL, MONO_BLACK, foreground == 1};
}

}  // namespace host
