// Writes the page's font and colours as a script (vga_font.js): the glyph of
// every code page 437 character as the screenshots draw it, from the same
// console fonts through their Unicode tables, and the VGA's sixteen colours.
// The page draws the screen with exactly what `--screenshot` draws it with.
#include <cstdio>
#include <string>

#include "base/console_font.h"
#include "base/vga_palette.h"
#include "record/report.h"
#include "sim/machine.h"

namespace {

std::string base64(const std::string& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        uint32_t group = uint32_t(static_cast<uint8_t>(bytes[i])) << 16;
        if (left > 1) {
            group |= uint32_t(static_cast<uint8_t>(bytes[i + 1])) << 8;
        }
        if (left > 2) {
            group |= static_cast<uint8_t>(bytes[i + 2]);
        }
        text += digits[(group >> 18) & 63];
        text += digits[(group >> 12) & 63];
        text += left > 1 ? digits[(group >> 6) & 63] : '=';
        text += left > 2 ? digits[group & 63] : '=';
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: web_font_table OUTPUT.js\n");
        return 2;
    }
    std::string error;
    const std::optional<host::FontChain> font = host::load_screen_fonts("", error);
    if (!font) {
        std::fprintf(stderr, "web_font_table: %s\n", error.c_str());
        return 1;
    }
    // Each glyph row is (width + 7) / 8 bytes, the leftmost pixel in the top
    // bit; a character the fonts lack is blank, drawn as its background.
    const unsigned row_bytes = (font->width() + 7) / 8;
    std::string glyphs;
    for (unsigned code = 0; code < 256; ++code) {
        const char32_t c = sim::cp437_to_unicode(static_cast<uint8_t>(code));
        for (unsigned y = 0; y < font->height(); ++y) {
            for (unsigned b = 0; b < row_bytes; ++b) {
                uint8_t bits = 0;
                for (unsigned x = b * 8; x < b * 8 + 8 && x < font->width(); ++x) {
                    if (font->pixel(c, x, y)) {
                        bits = static_cast<uint8_t>(bits | (0x80 >> (x - b * 8)));
                    }
                }
                glyphs += static_cast<char>(bits);
            }
        }
    }
    std::string palette;
    for (const host::Rgb& colour : host::VGA_PALETTE) {
        char text[16];
        std::snprintf(text, sizeof text, "%s[%u,%u,%u]", palette.empty() ? "" : ",", colour.r,
                      colour.g, colour.b);
        palette += text;
    }
    const std::string script =
        "// Made by the build (web/font_table.cpp) from the console fonts of the screenshots.\n"
        "var COPTEST_VGA_FONT = {\n"
        "  width: " +
        std::to_string(font->width()) +
        ",\n"
        "  height: " +
        std::to_string(font->height()) +
        ",\n"
        "  // 256 glyphs in code page 437 order, each row " +
        std::to_string(row_bytes) +
        " byte(s), leftmost pixel in the top bit\n"
        "  glyphs: \"" +
        base64(glyphs) +
        "\",\n"
        "  // the VGA's 16 colours by attribute nibble, as [red, green, blue]\n"
        "  palette: [" +
        palette +
        "]\n"
        "};\n"
        "if (typeof module === \"object\") module.exports = COPTEST_VGA_FONT;\n";
    if (!host::write_text_file(argv[1], script, error)) {
        std::fprintf(stderr, "web_font_table: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
