#include "host/message_text.h"

#include <cstdint>
#include <cstdio>

#include "host/report.h"

namespace host {

namespace {

void escape(std::string& text, uint8_t byte) {
    char code[5];
    std::snprintf(code, sizeof code, "\\x%02X", byte);
    text += code;
}

}  // namespace

std::string shown(std::string_view bytes) {
    std::string text;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto byte = static_cast<uint8_t>(bytes[at]);
        const std::size_t length = utf8_length(bytes, at);
        // A C1 control in UTF-8 is C2h followed by 80h to 9Fh; some terminals
        // take it as ESC [ and the like.
        const bool c1 = length == 2 && byte == 0xC2 && static_cast<uint8_t>(bytes[at + 1]) < 0xA0;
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

}  // namespace host
