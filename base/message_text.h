// Texts the operator gave (names, paths, keys, tail words) and what an
// emulator wrote in its log, made safe to echo in a message on the terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// `bytes` with every control byte (below 20h, 7Fh, and the C1 controls
// U+0080 to U+009F) and every byte that is not part of a UTF-8 character
// written as \xNN, so that a message can never move the cursor, retitle the
// window or start an escape sequence in the operator's terminal.
std::string shown(std::string_view bytes);

// The same for a text of several lines, such as an emulator's log: its line
// feeds stay.
std::string shown_lines(std::string_view text);

// The length of the UTF-8 character at `at`, or 0 when the byte there does
// not begin a valid one (a stray byte, an overlong form, a surrogate).
std::size_t utf8_length(std::string_view text, std::size_t at);

}  // namespace host
