#include "base/console_font.h"

#include <zlib.h>
#include <cstdio>

namespace host {

namespace {

constexpr uint8_t PSF1_MAGIC[2] = {0x36, 0x04};
constexpr uint8_t PSF1_MODE512 = 0x01;
constexpr uint8_t PSF1_MODEHASTAB = 0x02;
constexpr uint8_t PSF1_MODEHASSEQ = 0x04;
constexpr uint16_t PSF1_SEPARATOR = 0xFFFF;
constexpr uint16_t PSF1_STARTSEQ = 0xFFFE;

constexpr uint8_t PSF2_MAGIC[4] = {0x72, 0xB5, 0x4A, 0x86};
constexpr uint32_t PSF2_VERSION = 0;
constexpr uint32_t PSF2_HAS_UNICODE_TABLE = 0x01;
constexpr uint8_t PSF2_SEPARATOR = 0xFF;
constexpr uint8_t PSF2_STARTSEQ = 0xFE;
constexpr std::size_t PSF1_HEADER_SIZE = 4;
constexpr std::size_t PSF2_HEADER_SIZE = 32;

// What a console font can be: the kernel's own limits for a console glyph.
constexpr uint32_t MAX_GLYPH_WIDTH = 32;
constexpr uint32_t MAX_GLYPH_HEIGHT = 64;
constexpr uint32_t MAX_GLYPHS = 512;
// 512 glyphs of 32x64 pixels are 128 KiB; a Unicode table of a few
// characters a glyph adds little. A bigger (decompressed) file is no font.
constexpr std::size_t MAX_FONT_FILE_BYTES = 4u << 20;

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
    if (at + extra >= end) {
        return std::nullopt;
    }
    for (unsigned i = 1; i <= extra; ++i) {
        if ((b[at + i] & 0xC0) != 0x80) {
            return std::nullopt;
        }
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
        if (bytes.size() > MAX_FONT_FILE_BYTES) {
            gzclose(file);
            error = path + ": not a usable console font: larger than any console font";
            return std::nullopt;
        }
    }
    // A gzip stream that stops before its end reads as a short file without
    // an error from gzread; only gzerror tells it, as Z_BUF_ERROR.
    int code = Z_OK;
    gzerror(file, &code);
    gzclose(file);
    if (code == Z_BUF_ERROR) {
        error = path + ": the compressed file is cut short";
        return std::nullopt;
    }
    if (code == Z_DATA_ERROR) {
        error = path + ": the compressed data is damaged";
        return std::nullopt;
    }
    if (got < 0 || code != Z_OK) {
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
    // Every size below is checked against these limits before it is
    // multiplied, so no product can wrap, and nothing is allocated for a
    // header that promises more than the file holds.
    auto refuse = [&error](std::string why) {
        error = "not a usable console font: " + std::move(why);
        return std::nullopt;
    };

    if (b.size() >= 2 && b[0] == PSF1_MAGIC[0] && b[1] == PSF1_MAGIC[1]) {
        if (b.size() < PSF1_HEADER_SIZE) {
            return refuse("the header is cut short");
        }
        const uint8_t mode = b[2];
        if ((mode & ~(PSF1_MODE512 | PSF1_MODEHASTAB | PSF1_MODEHASSEQ)) != 0) {
            return refuse("unknown mode bits " + std::to_string(mode));
        }
        font.width_ = 8;
        font.height_ = b[3];
        font.glyph_count_ = (mode & PSF1_MODE512) ? 512 : 256;
        font.bytes_per_glyph_ = font.height_;
        table_at = PSF1_HEADER_SIZE;
        has_table = (mode & (PSF1_MODEHASTAB | PSF1_MODEHASSEQ)) != 0;
    } else if (b.size() >= 4 && b[0] == PSF2_MAGIC[0] && b[1] == PSF2_MAGIC[1] &&
               b[2] == PSF2_MAGIC[2] && b[3] == PSF2_MAGIC[3]) {
        if (b.size() < PSF2_HEADER_SIZE) {
            return refuse("the header is cut short");
        }
        psf2 = true;
        const uint32_t version = le32(b, 4);
        const uint32_t header_size = le32(b, 8);
        const uint32_t flags = le32(b, 12);
        // Version 0 is the only one there is; a later one, or a flag this
        // reader does not know, may change what the bytes mean.
        if (version != PSF2_VERSION) {
            return refuse("PSF2 version " + std::to_string(version) + " (only " +
                          std::to_string(PSF2_VERSION) + " is known)");
        }
        if ((flags & ~PSF2_HAS_UNICODE_TABLE) != 0) {
            char bits[16];
            std::snprintf(bits, sizeof bits, "%Xh", flags & ~PSF2_HAS_UNICODE_TABLE);
            return refuse(std::string("unknown flag bits ") + bits);
        }
        const uint32_t count = le32(b, 16);
        const uint32_t bytes_per_glyph = le32(b, 20);
        const uint32_t height = le32(b, 24);
        const uint32_t width = le32(b, 28);
        if (header_size < PSF2_HEADER_SIZE || header_size > b.size()) {
            return refuse("the header size " + std::to_string(header_size) +
                          " does not fit the file");
        }
        if (count == 0 || count > MAX_GLYPHS) {
            return refuse(std::to_string(count) + " glyphs (1 to " + std::to_string(MAX_GLYPHS) +
                          ")");
        }
        if (width == 0 || width > MAX_GLYPH_WIDTH || height == 0 || height > MAX_GLYPH_HEIGHT) {
            return refuse("glyphs of " + std::to_string(width) + "x" + std::to_string(height) +
                          " pixels (at most " + std::to_string(MAX_GLYPH_WIDTH) + "x" +
                          std::to_string(MAX_GLYPH_HEIGHT) + ")");
        }
        if (bytes_per_glyph != height * ((width + 7) / 8)) {
            return refuse(std::to_string(bytes_per_glyph) + " bytes a glyph for " +
                          std::to_string(width) + "x" + std::to_string(height) + " pixels");
        }
        font.glyph_count_ = count;
        font.bytes_per_glyph_ = bytes_per_glyph;
        font.height_ = height;
        font.width_ = width;
        table_at = header_size;
        has_table = (flags & PSF2_HAS_UNICODE_TABLE) != 0;
    } else {
        error = "not a PSF console font";
        return std::nullopt;
    }
    if (font.height_ == 0 || font.height_ > MAX_GLYPH_HEIGHT) {
        return refuse("glyphs " + std::to_string(font.height_) + " pixels high (1 to " +
                      std::to_string(MAX_GLYPH_HEIGHT) + ")");
    }
    // At most 512 glyphs of at most 256 bytes: the product stays small.
    const std::size_t glyph_bytes = std::size_t(font.glyph_count_) * font.bytes_per_glyph_;
    if (b.size() - table_at < glyph_bytes) {
        return refuse("the file ends inside its glyphs (" + std::to_string(font.glyph_count_) +
                      " glyphs of " + std::to_string(font.bytes_per_glyph_) + " bytes need " +
                      std::to_string(table_at + glyph_bytes) + " bytes, the file has " +
                      std::to_string(b.size()) + ")");
    }
    font.glyphs_.assign(b.begin() + static_cast<long>(table_at),
                        b.begin() + static_cast<long>(table_at + glyph_bytes));
    table_at += glyph_bytes;
    if (has_table && table_at >= b.size()) {
        return refuse("its Unicode table is missing");
    }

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
                font.unicode_.emplace(u, glyph);
            }
        } else {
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
                    return refuse("its Unicode table is not UTF-8");
                }
                if (!in_sequence) {
                    font.unicode_.emplace(*c, glyph);
                }
            }
        }
    }
    return font;
}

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
    return (rows[y * row_bytes + x / 8] & (0x80u >> (x % 8))) != 0;
}

void FontChain::add(ConsoleFont font) {
    fonts_.push_back(std::move(font));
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
        if (font.glyph(c) != nullptr) {
            // Nearest neighbour: each pixel of the cell takes the font pixel
            // it falls on (the identity for a font of the cell's own size).
            return font.pixel(c, x * font.width() / width(), y * font.height() / height());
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
        chain.add(std::move(*own));
    }
    std::string missing;
    for (const char* path : DEFAULT_CONSOLE_FONTS) {
        std::string why;
        if (std::optional<ConsoleFont> f = ConsoleFont::load(path, why)) {
            chain.add(std::move(*f));
        } else if (missing.empty()) {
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
