// What a terminal whose locale is not UTF-8 is sent for the PC's characters:
// its own line-drawing set for the box and block glyphs of code page 437, and
// plain ASCII for the rest, never bytes of UTF-8 it would show as garbage.
#pragma once

#include <optional>
#include <string>

#include "sim/machine.h"

namespace host {

// The line-drawing set has single lines only: the frame's double and mixed
// lines become the single line, corner or tee of the same shape.
enum class LineGlyph {
    Horizontal,
    Vertical,
    UpperLeft,
    UpperRight,
    LowerLeft,
    LowerRight,
    TeeLeft,   // ├: the line goes on to the right
    TeeRight,  // ┤
    TeeDown,   // ┬
    TeeUp,     // ┴
    Cross,
    Block,
    Shade,
};

// The glyph of the line-drawing set for `character` (Unicode, as code page
// 437 maps it), if it is one of the box or block glyphs.
std::optional<LineGlyph> line_glyph_of(char32_t character);

// The ASCII character that stands for `character`: itself when it is
// printable ASCII, '-', '=', '|', '+' and '#' for the lines and blocks, '?'
// for anything else.
char ascii_stand_in(char32_t character);

// Whether the locale in force (LC_CTYPE) writes UTF-8.
bool locale_is_utf8();

// The screen as Screen::text() gives it, in ASCII stand-ins.
std::string ascii_text(const sim::Screen& screen);

}  // namespace host
