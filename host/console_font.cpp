/*
 * Reads PSF console fonts, plain or gzipped, into glyph bitmaps and a map from characters to glyph
 * numbers, and tells whether a given pixel of a character is lit. load collects the bytes of the
 * file and gives them to parse, which fills the same fields from either PSF version; glyph and
 * pixel then work from those fields alone. A FontChain asks its fonts in the order they were
 * added, so an earlier font wins. load_screen_fonts builds such a chain from the operator's font,
 * if one is named, and the default fonts.
 */
#include "host/console_font.h"

#include <zlib.h>

namespace host {

namespace {

constexpr uint8_t PSF1_MAGIC[2] = {0x36, 0x04};
constexpr uint8_t PSF1_MODE512 = 0x01;
constexpr uint8_t PSF1_MODEHASTAB = 0x02;
constexpr uint8_t PSF1_MODEHASSEQ = 0x04;
constexpr uint16_t PSF1_SEPARATOR = 0xFFFF;
constexpr uint16_t PSF1_STARTSEQ = 0xFFFE;

constexpr uint8_t PSF2_MAGIC[4] = {0x72, 0xB5, 0x4A, 0x86};
constexpr uint32_t PSF2_HAS_UNICODE_TABLE = 0x01;
constexpr uint8_t PSF2_SEPARATOR = 0xFF;
constexpr uint8_t PSF2_STARTSEQ = 0xFE;

// Lowest byte first, whatever the host's byte order. The caller must have checked that at + 3 lies
// inside b.
uint32_t le32(const std::vector<uint8_t>& b, std::size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// One UTF-8 character at `at`, moving `at` past it; nullopt on a bad byte.
std::optional<char32_t> next_utf8(const std::vector<uint8_t>& b, std::size_t& at, std::size_t end) {
    const uint8_t lead = b[at];
    unsigned extra = 0;
    char32_t c = 0;
    if (lead < 0x80) {
        c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        c = lead & 0x1F;
        extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
        c = lead & 0x0F;
        extra = 2;
    } else if ((lead & 0xF8) == 0xF0) {
        c = lead & 0x07;
        extra = 3;
    } else {
        return std::nullopt;
    }
    // The last byte of the character is at + extra and must lie before end. On this and the other
    // failures `at` stays where it was.
    if (at + extra >= end) {
        return std::nullopt;
    }
    for (unsigned i = 1; i <= extra; ++i) {
        if ((b[at + i] & 0xC0) != 0x80) {
            return std::nullopt;
        }
        // Each further byte adds six bits: E2h 94h 80h goes from 2h to 94h to 2500h.
        c = (c << 6) | (b[at + i] & 0x3F);
    }
    at += extra + 1;
    return c;
}

}  // namespace

std::optional<ConsoleFont> ConsoleFont::load(const std::string& path, std::string& error) {
    // gzread reads plain files unchanged, so both forms come through here.
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file) {
        error = path + ": cannot be opened";
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[16384];
    int got = 0;
    while ((got = gzread(file, buffer, sizeof buffer)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    // The loop ends with 0 at the end of the data and with a negative count on an error, so the
    // sign alone tells them apart.
    const bool failed = got < 0;
    gzclose(file);
    if (failed) {
        error = path + ": cannot be read";
        return std::nullopt;
    }
    std::optional<ConsoleFont> font = parse(bytes, error);
    if (!font) {
        error = path + ": " + error;
    }
    return font;
}

std::optional<ConsoleFont> ConsoleFont::parse(const std::vector<uint8_t>& b, std::string& error) {
    ConsoleFont font;
    std::size_t table_at = 0;
    bool has_table = false;
    bool psf2 = false;

    if (b.size() >= 4 && b[0] == PSF1_MAGIC[0] && b[1] == PSF1_MAGIC[1]) {
        const uint8_t mode = b[2];
        font.width_ = 8;
        font.height_ = b[3];
        font.glyph_count_ = (mode & PSF1_MODE512) ? 512 : 256;
        font.bytes_per_glyph_ = font.height_;
        // The header is four bytes and a row of an 8-pixel glyph is one, so 256 glyphs of 16 rows
        // end at 4 + 256 * 16 = 4100, where the Unicode table begins if the mode announces one.
        table_at = 4 + std::size_t(font.glyph_count_) * font.bytes_per_glyph_;
        has_table = (mode & (PSF1_MODEHASTAB | PSF1_MODEHASSEQ)) != 0;
        if (b.size() < table_at) {
            error = "truncated font";
            return std::nullopt;
        }
        font.glyphs_.assign(b.begin() + 4, b.begin() + static_cast<long>(table_at));
    } else if (b.size() >= 32 && b[0] == PSF2_MAGIC[0] && b[1] == PSF2_MAGIC[1] &&
               b[2] == PSF2_MAGIC[2] && b[3] == PSF2_MAGIC[3]) {
        psf2 = true;
        const uint32_t header_size = le32(b, 8);
        const uint32_t flags = le32(b, 12);
        font.glyph_count_ = le32(b, 16);
        font.bytes_per_glyph_ = le32(b, 20);
        font.height_ = le32(b, 24);
        font.width_ = le32(b, 28);
        // Computed in 64 bits because the product of two 32-bit fields of the file could wrap to a
        // small number and pass the comparison with the file size.
        const uint64_t end =
            uint64_t(header_size) + uint64_t(font.glyph_count_) * font.bytes_per_glyph_;
        if (font.width_ == 0 || font.height_ == 0 ||
            font.bytes_per_glyph_ < font.height_ * ((font.width_ + 7) / 8) || end > b.size()) {
            error = "malformed or truncated font";
            return std::nullopt;
        }
        font.glyphs_.assign(b.begin() + header_size, b.begin() + static_cast<long>(end));
        table_at = end;
        has_table = (flags & PSF2_HAS_UNICODE_TABLE) != 0;
    } else {
        error = "not a PSF console font";
        return std::nullopt;
    }

    // The map stays empty, which makes glyph take character codes as glyph numbers.
    if (!has_table) {
        return font;
    }
    // One entry per glyph: the characters it shows, then sequences that it
    // shows combined (which we do not need), then a separator.
    unsigned glyph = 0;
    std::size_t at = table_at;
    bool in_sequence = false;
    while (glyph < font.glyph_count_ && at < b.size()) {
        if (!psf2) {
            // A single byte left over cannot form a 16-bit unit; the table ends here and what was
            // mapped so far is kept.
            if (at + 1 >= b.size()) {
                break;
            }
            const uint16_t u = static_cast<uint16_t>(b[at] | b[at + 1] << 8);
            at += 2;
            if (u == PSF1_SEPARATOR) {
                ++glyph;
                in_sequence = false;
            } else if (u == PSF1_STARTSEQ) {
                in_sequence = true;
            } else if (!in_sequence) {
                // emplace does not replace an entry, so a character listed under two glyphs stays
                // with the lower-numbered one.
                font.unicode_.emplace(u, glyph);
            }
        } else {
            // FFh and FEh occur nowhere in UTF-8, so both marks can be tested before decoding
            // without mistaking part of a character for them.
            if (b[at] == PSF2_SEPARATOR) {
                ++at;
                ++glyph;
                in_sequence = false;
            } else if (b[at] == PSF2_STARTSEQ) {
                ++at;
                in_sequence = true;
            } else {
                std::optional<char32_t> c = next_utf8(b, at, b.size());
                if (!c) {
                    error = "malformed Unicode table";
                    return std::nullopt;
                }
                // Characters of a sequence are decoded all the same, to move `at` past them, but
                // not mapped: the glyph shows their combination, not each of them alone.
                if (!in_sequence) {
                    font.unicode_.emplace(*c, glyph);
                }
            }
        }
    }
    return font;
}

// Returns the first byte of the character's bitmap, or null if the font lacks it. Without a map
// the code is the index: in a font of 256 glyphs 41h gives glyph 65 and 100h gives null. The
// pointer leads into glyphs_, so it must not outlive the font.
const uint8_t* ConsoleFont::glyph(char32_t c) const {
    unsigned index = 0;
    if (unicode_.empty()) {
        if (c >= glyph_count_) {
            return nullptr;
        }
        index = static_cast<unsigned>(c);
    } else {
        const auto found = unicode_.find(c);
        if (found == unicode_.end()) {
            return nullptr;
        }
        index = found->second;
    }
    return glyphs_.data() + std::size_t(index) * bytes_per_glyph_;
}

bool ConsoleFont::pixel(char32_t c, unsigned x, unsigned y) const {
    const uint8_t* rows = glyph(c);
    if (!rows || x >= width_ || y >= height_) {
        return false;
    }
    const unsigned row_bytes = (width_ + 7) / 8;
    // Rows are padded to whole bytes, with the leftmost pixel in the top bit. At width 9 a row
    // takes two bytes, so x = 8, y = 3 is bit 80h of byte 3 * 2 + 1 = 7.
    return (rows[y * row_bytes + x / 8] & (0x80u >> (x % 8))) != 0;
}

// An empty chain takes any font. After that a font of another cell size is refused and the chain
// stays as it was.
bool FontChain::add(ConsoleFont font) {
    if (!fonts_.empty() && (font.width() != width() || font.height() != height())) {
        return false;
    }
    fonts_.push_back(std::move(font));
    return true;
}

bool FontChain::has(char32_t c) const {
    for (const ConsoleFont& font : fonts_) {
        if (font.glyph(c) != nullptr) {
            return true;
        }
    }
    return false;
}

bool FontChain::pixel(char32_t c, unsigned x, unsigned y) const {
    for (const ConsoleFont& font : fonts_) {
        // The test is for the glyph, not the pixel: an unlit pixel in the first font that has the
        // character must not be looked up in the next one, or two shapes would mix.
        if (font.glyph(c) != nullptr) {
            return font.pixel(c, x, y);
        }
    }
    return false;
}

std::optional<FontChain> load_screen_fonts(const std::string& font, std::string& error) {
    FontChain chain;
    if (!font.empty()) {
        std::optional<ConsoleFont> own = ConsoleFont::load(font, error);
        if (!own) {
            return std::nullopt;
        }
        // Added before the defaults, so that its glyphs win and its cell size decides which of
        // them can join.
        chain.add(std::move(*own));
    }
    std::string missing;
    for (const char* path : DEFAULT_CONSOLE_FONTS) {
        std::string why;
        if (std::optional<ConsoleFont> f = ConsoleFont::load(path, why)) {
            chain.add(std::move(*f));
        } else if (missing.empty()) {
            // Only the first reason is kept, and it is used only if the chain ends up empty.
            missing = why;
        }
    }
    if (chain.empty()) {
        error = missing + " (Debian's console-setup-linux has the fonts)";
        return std::nullopt;
    }
    return chain;
}

}  // namespace host
