// libFuzzer: any bytes as a PSF console font. A font is parsed or refused
// with a message; whatever is accepted draws every glyph within its rows, on
// its own and in a chain with a font of 8x16 cells, in front of it (which
// draws at its size) or behind it (scaled to its cell).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/console_font.h"

namespace {

// A PSF1 font of 8x16 cells whose Unicode table gives U+263A alone a glyph,
// so that a chain asks the font behind it for everything else.
host::ConsoleFont smiley_font() {
    std::vector<uint8_t> b = {0x36, 0x04, 0x02, 16};
    b.resize(4 + 256 * 16, 0xFF);
    b.insert(b.end(), {0x3A, 0x26});
    for (unsigned glyph = 0; glyph < 256; ++glyph) {
        b.insert(b.end(), {0xFF, 0xFF});
    }
    std::string error;
    return *host::ConsoleFont::parse(b, error);
}

void draw_all(const host::FontChain& chain) {
    for (char32_t c : {U' ', U'A', U'\u2550', U'\u00e9', U'\u263a'}) {
        for (unsigned y = 0; y < chain.height(); ++y) {
            for (unsigned x = 0; x < chain.width(); ++x) {
                (void)chain.pixel(c, x, y);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    const auto font = host::ConsoleFont::parse(std::vector<uint8_t>(data, data + size), error);
    if (!font) {
        if (error.empty()) {
            __builtin_trap();
        }
        return 0;
    }
    for (char32_t c : {U' ', U'A', U'\u2550', U'\u00e9'}) {
        for (unsigned y = 0; y < font->height(); ++y) {
            for (unsigned x = 0; x < font->width(); ++x) {
                (void)font->pixel(c, x, y);
            }
        }
    }
    static const host::ConsoleFont smiley = smiley_font();
    host::FontChain in_front, behind;
    in_front.add(*font);
    in_front.add(smiley);
    behind.add(smiley);
    behind.add(*font);
    draw_all(in_front);
    draw_all(behind);
    return 0;
}
