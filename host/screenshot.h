// Screens as pictures: each cell drawn from a console font in the VGA
// palette, and written as PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/console_font.h"
#include "sim/machine.h"

namespace host {

struct Image {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<uint8_t> rgb;  // row by row, three bytes a pixel
};

// The screen at the moment a blinking character is shown, with the cursor
// (the two bottom lines of its cell) when it is visible. A character the font
// lacks is drawn as its background.
Image render_screen(const sim::Screen& screen, const FontChain& font);

bool write_png(const std::string& path, const Image& image, std::string& error);

}  // namespace host
