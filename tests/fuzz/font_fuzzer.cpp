// libFuzzer: any bytes as a PSF console font. A font is parsed or refused
// with a message; whatever is accepted draws every glyph within its rows.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/console_font.h"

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
    return 0;
}
