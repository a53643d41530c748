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

// What a font's header says, checked.
struct FontHeader {
    unsigned width = 0;
    unsigned height = 0;
    unsigned glyph_count = 0;
    unsigned bytes_per_glyph = 0;
    std::size_t glyphs_at = 0;  // where the glyphs start
    bool has_table = false;     // a Unicode table follows them
    bool psf2 = false;
};

bool is_psf1(const std::vector<uint8_t>& b) {
    return b.size() >= 2 && b[0] == PSF1_MAGIC[0] && b[1] == PSF1_MAGIC[1];
}

bool is_psf2(const std::vector<uint8_t>& b) {
    return b.size() >= 4 && b[0] == PSF2_MAGIC[0] && b[1] == PSF2_MAGIC[1] &&
           b[2] == PSF2_MAGIC[2] && b[3] == PSF2_MAGIC[3];
}

// Each reader below returns why the font is refused, or nothing. Every size
// is checked against the limits above before it is multiplied, so no product
// can wrap, and nothing is allocated for a header that promises more than
// the file holds.
std::optional<std::string> read_psf1_header(const std::vector<uint8_t>& b, FontHeader& h) {
    if (b.size() < PSF1_HEADER_SIZE) {
        return "the header is cut short";
    }
    const uint8_t mode = b[2];
    if ((mode & ~(PSF1_MODE512 | PSF1_MODEHASTAB | PSF1_MODEHASSEQ)) != 0) {
        return "unknown mode bits " + std::to_string(mode);
    }
    h.width = 8;
    h.height = b[3];
    h.glyph_count = (mode & PSF1_MODE512) ? 512 : 256;
    h.bytes_per_glyph = h.height;
    h.glyphs_at = PSF1_HEADER_SIZE;
    h.has_table = (mode & (PSF1_MODEHASTAB | PSF1_MODEHASSEQ)) != 0;
    return std::nullopt;
}

std::optional<std::string> read_psf2_header(const std::vector<uint8_t>& b, FontHeader& h) {
    if (b.size() < PSF2_HEADER_SIZE) {
        return "the header is cut short";
    }
    h.psf2 = true;
    const uint32_t version = le32(b, 4);
    const uint32_t header_size = le32(b, 8);
    const uint32_t flags = le32(b, 12);
    // Version 0 is the only one there is; a later one, or a flag this
    // reader does not know, may change what the bytes mean.
    if (version != PSF2_VERSION) {
        return "PSF2 version " + std::to_string(version) + " (only " +
               std::to_string(PSF2_VERSION) + " is known)";
    }
    if ((flags & ~PSF2_HAS_UNICODE_TABLE) != 0) {
        char bits[16];
        std::snprintf(bits, sizeof bits, "%Xh", flags & ~PSF2_HAS_UNICODE_TABLE);
        return std::string("unknown flag bits ") + bits;
    }
    const uint32_t count = le32(b, 16);
    const uint32_t bytes_per_glyph = le32(b, 20);
    const uint32_t height = le32(b, 24);
    const uint32_t width = le32(b, 28);
    if (header_size < PSF2_HEADER_SIZE || header_size > b.size()) {
        return "the header size " + std::to_string(header_size) + " does not fit the file";
    }
    if (count == 0 || count > MAX_GLYPHS) {
        return std::to_string(count) + " glyphs (1 to " + std::to_string(MAX_GLYPHS) + ")";
    }
    if (width == 0 || width > MAX_GLYPH_WIDTH || height == 0 || height > MAX_GLYPH_HEIGHT) {
        return "glyphs of " + std::to_string(width) + "x" + std::to_string(height) +
               " pixels (at most " + std::to_string(MAX_GLYPH_WIDTH) + "x" +
               std::to_string(MAX_GLYPH_HEIGHT) + ")";
    }
    if (bytes_per_glyph != height * ((width + 7) / 8)) {
        return std::to_string(bytes_per_glyph) + " bytes a glyph for " + std::to_string(width) +
               "x" + std::to_string(height) + " pixels";
    }
    h.glyph_count = count;
    h.bytes_per_glyph = bytes_per_glyph;
    h.height = height;
    h.width = width;
    h.glyphs_at = header_size;
    h.has_table = (flags & PSF2_HAS_UNICODE_TABLE) != 0;
    return std::nullopt;
}

// What both headers must say, and whether the file holds the glyphs.
std::optional<std::string> check_glyphs_fit(const std::vector<uint8_t>& b, const FontHeader& h) {
    if (h.height == 0 || h.height > MAX_GLYPH_HEIGHT) {
        return "glyphs " + std::to_string(h.height) + " pixels high (1 to " +
               std::to_string(MAX_GLYPH_HEIGHT) + ")";
    }
    // At most 512 glyphs of at most 256 bytes: the product stays small.
    const std::size_t glyph_bytes = std::size_t(h.glyph_count) * h.bytes_per_glyph;
    if (b.size() - h.glyphs_at < glyph_bytes) {
        return "the file ends inside its glyphs (" + std::to_string(h.glyph_count) + " glyphs of " +
               std::to_string(h.bytes_per_glyph) + " bytes need " +
               std::to_string(h.glyphs_at + glyph_bytes) + " bytes, the file has " +
               std::to_string(b.size()) + ")";
    }
    if (h.has_table && h.glyphs_at + glyph_bytes >= b.size()) {
        return "its Unicode table is missing";
    }
    return std::nullopt;
}

// The Unicode table from `at` on: one entry per glyph, the characters it
// shows, then sequences that it shows combined (which we do not need), then
// a separator.
std::optional<std::string> read_unicode_table(const std::vector<uint8_t>& b, std::size_t at,
                                              const FontHeader& h,
                                              std::map<char32_t, unsigned>& unicode) {
    unsigned glyph = 0;
    bool in_sequence = false;
    while (glyph < h.glyph_count && at < b.size()) {
        if (!h.psf2) {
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
                unicode.emplace(u, glyph);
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
                    return "its Unicode table is not UTF-8";
                }
                if (!in_sequence) {
                    unicode.emplace(*c, glyph);
                }
            }
        }
    }
    return std::nullopt;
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
    FontHeader header;
    std::optional<std::string> refused;
    if (is_psf1(b)) {
        refused = read_psf1_header(b, header);
    } else if (is_psf2(b)) {
        refused = read_psf2_header(b, header);
    } else {
        error = "not a PSF console font";
        return std::nullopt;
    }
    if (!refused) {
        refused = check_glyphs_fit(b, header);
    }
    ConsoleFont font;
    font.width_ = header.width;
    font.height_ = header.height;
    font.glyph_count_ = header.glyph_count;
    font.bytes_per_glyph_ = header.bytes_per_glyph;
    const std::size_t glyphs_end =
        header.glyphs_at + std::size_t(header.glyph_count) * header.bytes_per_glyph;
    if (!refused) {
        font.glyphs_.assign(b.begin() + static_cast<long>(header.glyphs_at),
                            b.begin() + static_cast<long>(glyphs_end));
        if (header.has_table) {
            refused = read_unicode_table(b, glyphs_end, header, font.unicode_);
        }
    }
    if (refused) {
        error = "not a usable console font: " + *refused;
        return std::nullopt;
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
