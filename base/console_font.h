// A Linux console font (PSF version 1 or 2, plain or gzip-compressed) looked
// up by Unicode character through the font's own Unicode table.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace host {

// Debian's console-setup-linux VGA fonts, 8x16 cells, tried in this order
// for each character. The first draws the double-line frame glyphs as a VGA
// does (Uni2-VGA16 shows them as single lines); the second has the code page
// 437 characters that the first lacks.
constexpr const char* DEFAULT_CONSOLE_FONTS[] = {
    "/usr/share/consolefonts/FullGreek-VGA16.psf.gz",
    "/usr/share/consolefonts/Uni2-VGA16.psf.gz",
};

class ConsoleFont {
  public:
    static std::optional<ConsoleFont> load(const std::string& path, std::string& error);
    // The font from its file contents (already decompressed).
    static std::optional<ConsoleFont> parse(const std::vector<uint8_t>& bytes, std::string& error);

    unsigned width() const { return width_; }
    unsigned height() const { return height_; }
    unsigned glyph_count() const { return glyph_count_; }

    // Rows of the glyph for `c`, each row (width + 7) / 8 bytes with the
    // leftmost pixel in the top bit; nullptr when the font lacks it.
    const uint8_t* glyph(char32_t c) const;
    // Whether pixel (x, y) of the glyph for `c` is set.
    bool pixel(char32_t c, unsigned x, unsigned y) const;

  private:
    unsigned width_ = 0;
    unsigned height_ = 0;
    unsigned glyph_count_ = 0;
    unsigned bytes_per_glyph_ = 0;
    std::vector<uint8_t> glyphs_;
    std::map<char32_t, unsigned> unicode_;  // empty: glyph index = code
};

// Fonts asked in order: the first that has a character draws it. The first
// font sets the cell size; a later font of another size draws its glyphs
// scaled to that cell, so that a font of its own size in front of the VGA
// fonts still has them for the characters it lacks.
class FontChain {
  public:
    void add(ConsoleFont font);
    bool empty() const { return fonts_.empty(); }
    unsigned width() const { return fonts_.empty() ? 0 : fonts_.front().width(); }
    unsigned height() const { return fonts_.empty() ? 0 : fonts_.front().height(); }
    bool has(char32_t c) const;
    bool pixel(char32_t c, unsigned x, unsigned y) const;

  private:
    std::vector<ConsoleFont> fonts_;
};

// `font` (when not empty) in front of the default VGA fonts, which draw the
// characters it lacks, scaled to its cell.
std::optional<FontChain> load_screen_fonts(const std::string& font, std::string& error);

}  // namespace host
