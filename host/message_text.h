// Texts the operator gave (names, paths, keys, tail words), made safe to echo
// in a message on the terminal.
#pragma once

#include <string>
#include <string_view>

namespace host {

// `bytes` with every control byte (below 20h, 7Fh, and the C1 controls
// U+0080 to U+009F) and every byte that is not part of a UTF-8 character
// written as \xNN, so that a message can never move the cursor, retitle the
// window or start an escape sequence in the operator's terminal.
std::string shown(std::string_view bytes);

}  // namespace host
