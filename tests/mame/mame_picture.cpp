#include "tests/mame/mame_picture.h"

#include <png.h>

#include <sstream>

#include "emulators/mame/character_roms.h"

namespace mame_picture {

namespace {

constexpr uint32_t BLACK = 0x000000;

bool repeats_eighth_column(uint8_t code) {
    return code >= 0xC0 && code <= 0xDF;
}

std::string hex(unsigned value) {
    std::ostringstream out;
    out << std::hex << std::uppercase << value << "h";
    return out.str();
}

}  // namespace

uint32_t Image::at(unsigned x, unsigned y) const {
    const uint8_t* p = &rgb[(size_t{y} * width + x) * 3];
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

std::optional<Image> read_png(const std::filesystem::path& path, std::string& error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        error = "cannot read " + path.string() + ": " + png.message;
        return std::nullopt;
    }
    png.format = PNG_FORMAT_RGB;
    Image image;
    image.width = png.width;
    image.height = png.height;
    image.rgb.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
        error = "cannot decode " + path.string() + ": " + png.message;
        return std::nullopt;
    }
    return image;
}

std::vector<std::string> cells_unlike_font(const Image& image, const harness::Screen& screen,
                                           const host::FontChain& font) {
    const unsigned columns = harness::SCREEN_COLUMNS;
    const unsigned rows = harness::SCREEN_ROWS;
    const unsigned cell_width = image.width / columns;
    const unsigned cell_height = font.height();
    if (image.width % columns != 0 || (cell_width != 8 && cell_width != 9) ||
        image.height < rows * cell_height) {
        return {"a " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                " picture has no room for 80x25 cells of 8 or 9 by " + std::to_string(cell_height) +
                " pixels"};
    }
    std::vector<std::string> unlike;
    for (unsigned row = 0; row < rows; ++row) {
        for (unsigned column = 0; column < columns; ++column) {
            const uint8_t code = screen.cells[(row * columns + column) * 2];
            const uint8_t attribute = screen.cells[(row * columns + column) * 2 + 1];
            if ((row == screen.cursor_row && column == screen.cursor_column) ||
                (attribute & 0x80) != 0) {
                continue;
            }
            std::optional<uint32_t> set, clear;
            std::string fault;
            for (unsigned y = 0; y < cell_height && fault.empty(); ++y) {
                const uint8_t bits = mame::glyph_row(font, code, y);
                for (unsigned x = 0; x < cell_width && fault.empty(); ++x) {
                    const bool on = x < 8 ? (bits & (0x80 >> x)) != 0
                                          : repeats_eighth_column(code) && (bits & 0x01) != 0;
                    const uint32_t colour =
                        image.at(column * cell_width + x, row * cell_height + y);
                    std::optional<uint32_t>& seen = on ? set : clear;
                    if (seen && *seen != colour) {
                        fault = "pixel " + std::to_string(x) + "," + std::to_string(y) +
                                " is not as the glyph has it";
                    }
                    seen = colour;
                }
            }
            if (fault.empty() && set && clear && *set == *clear) {
                fault = "its glyph does not show";
            }
            if (fault.empty() && set && (*set == BLACK) != ((attribute & 0x0F) == 0)) {
                fault = "foreground in the wrong colour";
            }
            if (fault.empty() && clear && (*clear == BLACK) != ((attribute & 0x70) == 0)) {
                fault = "background in the wrong colour";
            }
            if (!fault.empty()) {
                unlike.push_back("row " + std::to_string(row) + " column " +
                                 std::to_string(column) + ", character " + hex(code) +
                                 " attribute " + hex(attribute) + ": " + fault);
            }
        }
    }
    return unlike;
}

}  // namespace mame_picture
