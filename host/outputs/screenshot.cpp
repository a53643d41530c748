#include "host/outputs/screenshot.h"

#include <png.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/output_file.h"
#include "base/vga_palette.h"

namespace host {

namespace {

constexpr unsigned SCREEN_WIDTH_COLUMNS = 80;

// The characters whose ninth column repeats the eighth on a VGA.
bool line_drawing(uint8_t code) {
    return code >= 0xC0 && code <= 0xDF;
}

}  // namespace

Image render_screen(const sim::Screen& screen, const FontChain& font, CellWidth cell_width) {
    const unsigned fw = font.width();
    const unsigned cw = fw == 8 && cell_width == CellWidth::Nine ? 9 : fw;
    const unsigned ch = font.height();
    // A 40-column mode shows each pixel twice as wide.
    const unsigned stretch = screen.columns * 2 == SCREEN_WIDTH_COLUMNS ? 2 : 1;
    const bool monochrome = screen.mode == 7;
    Image image;
    image.width = screen.columns * cw * stretch;
    image.height = screen.rows * ch;
    image.rgb.resize(std::size_t(image.width) * image.height * 3);

    auto put = [&](unsigned x, unsigned y, Rgb colour) {
        for (unsigned i = 0; i < stretch; ++i) {
            uint8_t* p = &image.rgb[(std::size_t(y) * image.width + x * stretch + i) * 3];
            p[0] = colour.r;
            p[1] = colour.g;
            p[2] = colour.b;
        }
    };
    for (unsigned row = 0; row < screen.rows; ++row) {
        for (unsigned column = 0; column < screen.columns; ++column) {
            const sim::Cell& cell = screen.at(column, row);
            const CellLook look =
                monochrome ? monochrome_look(cell.attribute) : colour_look(cell.attribute);
            const char32_t c = sim::cp437_to_unicode(cell.character);
            const bool cursor =
                screen.cursor_visible && column == screen.cursor_column && row == screen.cursor_row;
            for (unsigned y = 0; y < ch; ++y) {
                const bool line = (cursor && y + 2 >= ch) || (look.underline && y + 1 == ch);
                for (unsigned x = 0; x < cw; ++x) {
                    // The ninth column (x == fw) exists only for 8-pixel fonts.
                    const unsigned fx = x < fw ? x : fw - 1;
                    const bool ink =
                        (x < fw || line_drawing(cell.character)) && font.pixel(c, fx, y);
                    put(column * cw + x, row * ch + y,
                        line || ink ? look.foreground : look.background);
                }
            }
        }
    }
    return image;
}

std::string screenshot_file_name(unsigned number, uint64_t tick) {
    char name[64];
    std::snprintf(name, sizeof name, "screen-%010u-tick-%010llu.png", number,
                  static_cast<unsigned long long>(tick));
    return name;
}

namespace {

struct PngTarget {
    OutputFile* file;
};

// libpng's own messages would go to standard error; the failure's reason is
// the one the file keeps, told once by the caller.
void png_failed(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void png_warned(png_structp, png_const_charp) {}

void png_write_data(png_structp png, png_bytep data, png_size_t length) {
    auto* target = static_cast<PngTarget*>(png_get_io_ptr(png));
    if (!target->file->write(data, length)) {
        png_error(png, "write failed");
    }
}
void png_flush_data(png_structp) {}

}  // namespace

bool write_png(const std::string& path, const Image& image, std::string& error) {
    OutputFile file;
    if (!file.open(path, error)) {
        return false;
    }
    PngTarget target{&file};
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, png_warned);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        error = path + ": out of memory";
        return false;
    }
    // libpng reports its errors by longjmp; nothing here needs unwinding.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (!file.failed()) {
            error = path + ": the picture could not be encoded";
            return false;
        }
        return file.commit(error);  // fails with the write's reason and cleans up
    }
    png_set_write_fn(png, &target, png_write_data, png_flush_data);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (unsigned y = 0; y < image.height; ++y) {
        png_write_row(png, &image.rgb[std::size_t(y) * image.width * 3]);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return file.commit(error);
}

}  // namespace host
