/*
 * Makes arbitrary bytes printable: valid UTF-8 passes through, while control characters and broken
 * sequences become \xNN escapes. The length check decides, byte position by byte position, how
 * much can be copied whole.
 */
#include "base/message_text.h"

#include <cstdint>
#include <cstdio>

namespace host {

namespace {

// Five chars hold the backslash, the x, two digits and the terminator.
void escape(std::string& text, uint8_t byte) {
    char code[5];
    std::snprintf(code, sizeof code, "\\x%02X", byte);
    text += code;
}

}  // namespace

// Returns 0 for anything malformed; `at` must lie inside `text`, which also keeps the subtraction
// below from wrapping.
std::size_t utf8_length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(at);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    char32_t c = 0;
    // C0h and C1h could only begin overlong forms, so they are refused as leads.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() - at < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    // E0 80 AF decodes to 2Fh, below the 800h that three bytes must reach, and gives 0.
    if (c < least[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        return 0;
    }
    return length;
}

std::string shown(std::string_view bytes) {
    std::string text;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto byte = static_cast<uint8_t>(bytes[at]);
        const std::size_t length = utf8_length(bytes, at);
        // A C1 control in UTF-8 is C2h followed by 80h to 9Fh; some terminals
        // take it as ESC [ and the like.
        const bool c1 = length == 2 && byte == 0xC2 && static_cast<uint8_t>(bytes[at + 1]) < 0xA0;
        // Only one byte is consumed here, so a good character right after a bad byte is still
        // shown.
        if (length == 0 || byte < 0x20 || byte == 0x7F) {
            escape(text, byte);
            ++at;
        } else if (c1) {
            escape(text, byte);
            escape(text, static_cast<uint8_t>(bytes[at + 1]));
            at += 2;
        } else {
            text.append(bytes, at, length);
            at += length;
        }
    }
    return text;
}

// Cuts at line feeds first, because shown() would turn them into \x0A.
std::string shown_lines(std::string_view text) {
    std::string lines;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find('\n', from)) != std::string_view::npos; from = end + 1) {
        lines += shown(text.substr(from, end - from)) + "\n";
    }
    // After a final line feed `from` equals the size, and substr gives an empty rest.
    return lines + shown(text.substr(from));
}

}  // namespace host
