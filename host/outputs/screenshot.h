// Screens as pictures: each cell drawn from a console font in the VGA
// palette, and written as PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/console_font.h"
#include "sim/machine.h"

namespace host {

struct Image {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<uint8_t> rgb;  // row by row, three bytes a pixel
};

// The width of a character cell. A VGA's text modes draw 9 pixels a cell
// (720x400 with the 8x16 fonts): the ninth repeats the eighth for the
// line-drawing characters C0h to DFh, so that frames join, and is background
// for the rest. The 8-pixel cells give 640x400. Fonts of another width than
// 8 are drawn at their own width.
enum class CellWidth { Eight, Nine };

// The screen at the moment a blinking character is shown, with the cursor
// (the two bottom lines of its cell) when it is visible. A character the font
// lacks is drawn as its background. Mode 7 is drawn in the monochrome
// display's greys and its attribute rules (base/vga_palette.h), with the
// underline on the bottom line of the cell; a 40-column screen is stretched
// to the width of 80 columns, as a monitor shows it.
Image render_screen(const sim::Screen& screen, const FontChain& font,
                    CellWidth cell_width = CellWidth::Nine);

// The file name of a screen of --screenshot-dir: screen 3 first seen at tick
// 20 is "screen-0000000003-tick-0000000020.png". The screen's number is the
// one --screens heads it with. Ten digits each, so that the names sort in
// the order of the screens up to tick SCREENSHOT_NAME_TICKS (the screen
// number, an unsigned, never needs more).
std::string screenshot_file_name(unsigned number, uint64_t tick);
constexpr uint64_t SCREENSHOT_NAME_TICKS = 9'999'999'999;

bool write_png(const std::string& path, const Image& image, std::string& error);

}  // namespace host
