// The character-generator ROMs of the two MAME display boards, made from
// Debian's console-setup VGA fonts in the layout each of MAME 0.251's devices
// reads:
//
// - epc's monochrome board (isa_epc_mda, 8363_65_14_80_cg_50821_a64.bin,
//   8 KiB): two character sets of 4 KiB, the second chosen by a bit of the
//   board's mode register 2; 16 bytes a character, byte `row` of character
//   `code` at set * 1000h + code * 16 + row, the leftmost pixel in the top bit.
//   Text rows are 14 scan lines (the BIOS's mode 7), so rows 0-13 hold an 8x14
//   glyph; rows 14 and 15 are never read in that mode and stay blank.
// - ibm5160's colour board (cga, 5788005.u33, 8 KiB): 8 bytes a character,
//   an 8x8 font at 1800h (the board's default, "Normal") and again at 1000h
//   (the jumper's "Alternative"). The first 4 KiB are the monochrome
//   adapter's half of that ROM (isa_ibm_mda): rows 0-7 of an 8x14 glyph at
//   code * 8 + row, rows 8-13 at 800h + code * 8 + row - 8.
//
// Both boards draw a cell nine pixels wide on the monochrome side: the ninth
// column repeats the eighth for the line-drawing characters C0h-DFh and is
// background for the others.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/console_font.h"

namespace mame {

using Bytes = std::vector<uint8_t>;

inline constexpr unsigned MONOCHROME_GLYPH_HEIGHT = 14;
inline constexpr unsigned COLOUR_GLYPH_HEIGHT = 8;
inline constexpr size_t CHARACTER_ROM_SIZE = 0x2000;

// The console-setup VGA fonts of one glyph height (14 or 8), 8 pixels wide,
// asked in this order: the first draws the double-line frames as a VGA does,
// the second has the code page 437 characters the first lacks. The same pair
// the Linux program's screenshots use in their 8x16 cells.
std::optional<host::FontChain> load_rom_font(unsigned height, std::string& error);

// Row `y` of the code page 437 character `code`, leftmost pixel in the top bit.
uint8_t glyph_row(const host::FontChain& font, uint8_t code, unsigned y);

// epc's 8363_65_14_80_cg_50821_a64.bin from an 8x14 font.
Bytes monochrome_board_rom(const host::FontChain& font14);

// ibm5160's 5788005.u33 from an 8x14 and an 8x8 font.
Bytes colour_board_rom(const host::FontChain& font14, const host::FontChain& font8);

}  // namespace mame
