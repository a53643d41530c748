// MAME's own picture of a text screen read back and held against the font its
// character ROM was made from (emulators/mame/character_roms.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/console_font.h"
#include "emulators/dosbox/harness_protocol.h"

namespace mame_picture {

struct Image {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<uint8_t> rgb;  // row by row, three bytes a pixel

    uint32_t at(unsigned x, unsigned y) const;  // 0xRRGGBB
};

std::optional<Image> read_png(const std::filesystem::path& path, std::string& error);

// Every cell of `screen` that `image` does not draw as the glyph of `font`
// (8 pixels wide, `font.height()` scan lines a text row), one line each;
// empty when all of them match. The cell's width comes from the picture's
// width over 80 columns: 8 on the colour board, 9 on the monochrome board,
// whose ninth column repeats the eighth for C0h-DFh and is background for the
// others. The glyph's set pixels must all have one colour and its clear
// pixels one other, black exactly where the attribute's colour is 0
// (foreground: bits 0-3, background: bits 4-6). The cursor's cell and
// blinking cells change from frame to frame and are left out.
std::vector<std::string> cells_unlike_font(const Image& image, const harness::Screen& screen,
                                           const host::FontChain& font);

}  // namespace mame_picture
