#include "emulators/mame/character_roms.h"

#include "sim/machine.h"

namespace mame {

namespace {

constexpr unsigned CHARACTERS = 256;
constexpr unsigned MONOCHROME_BYTES_PER_CHARACTER = 16;
constexpr size_t MONOCHROME_SET_SIZE = 0x1000;
constexpr size_t COLOUR_ALTERNATIVE_FONT = 0x1000;
constexpr size_t COLOUR_NORMAL_FONT = 0x1800;
constexpr size_t MDA_LOWER_ROWS = 0x0800;

constexpr const char* FONT_FAMILIES[] = {"FullGreek-VGA", "Uni2-VGA"};
constexpr const char* FONT_FOLDER = "/usr/share/consolefonts/";

}  // namespace

std::optional<host::FontChain> load_rom_font(unsigned height, std::string& error) {
    host::FontChain chain;
    for (const char* family : FONT_FAMILIES) {
        const std::string path =
            std::string(FONT_FOLDER) + family + std::to_string(height) + ".psf.gz";
        std::optional<host::ConsoleFont> font = host::ConsoleFont::load(path, error);
        if (!font) {
            error += " (Debian's console-setup-linux has the fonts)";
            return std::nullopt;
        }
        if (font->width() != 8 || font->height() != height) {
            error = path + " has " + std::to_string(font->width()) + "x" +
                    std::to_string(font->height()) + " cells, not 8x" + std::to_string(height);
            return std::nullopt;
        }
        chain.add(std::move(*font));
    }
    return chain;
}

uint8_t glyph_row(const host::FontChain& font, uint8_t code, unsigned y) {
    const char32_t c = sim::cp437_to_unicode(code);
    uint8_t row = 0;
    for (unsigned x = 0; x < 8; ++x) {
        if (font.pixel(c, x, y)) {
            row = static_cast<uint8_t>(row | (0x80 >> x));
        }
    }
    return row;
}

Bytes monochrome_board_rom(const host::FontChain& font14) {
    Bytes rom(CHARACTER_ROM_SIZE, 0x00);
    for (size_t set = 0; set < 2; ++set) {
        for (unsigned code = 0; code < CHARACTERS; ++code) {
            for (unsigned y = 0; y < MONOCHROME_GLYPH_HEIGHT; ++y) {
                rom[set * MONOCHROME_SET_SIZE + code * MONOCHROME_BYTES_PER_CHARACTER + y] =
                    glyph_row(font14, static_cast<uint8_t>(code), y);
            }
        }
    }
    return rom;
}

Bytes colour_board_rom(const host::FontChain& font14, const host::FontChain& font8) {
    Bytes rom(CHARACTER_ROM_SIZE, 0x00);
    for (unsigned code = 0; code < CHARACTERS; ++code) {
        const auto c = static_cast<uint8_t>(code);
        for (unsigned y = 0; y < MONOCHROME_GLYPH_HEIGHT; ++y) {
            const size_t half = y < 8 ? 0 : MDA_LOWER_ROWS;
            rom[half + code * 8 + y % 8] = glyph_row(font14, c, y);
        }
        for (unsigned y = 0; y < COLOUR_GLYPH_HEIGHT; ++y) {
            const uint8_t row = glyph_row(font8, c, y);
            rom[COLOUR_ALTERNATIVE_FONT + code * 8 + y] = row;
            rom[COLOUR_NORMAL_FONT + code * 8 + y] = row;
        }
    }
    return rom;
}

}  // namespace mame
