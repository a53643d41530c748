// The 8086's general registers and their names in AT&T syntax.
#pragma once

namespace msp430_to_8086 {

// Looks up operand text by using the enumerator as an array index, so the order here must match
// the name tables; NONE, at 8, lies past them all.
enum class X86 { AX, CX, DX, BX, SP, BP, SI, DI, NONE };

inline const char* word_name(X86 r) {
    static const char* const NAMES[] = {"%ax", "%cx", "%dx", "%bx", "%sp", "%bp", "%si", "%di"};
    return NAMES[static_cast<int>(r)];
}

inline bool has_byte_halves(X86 r) {
    return r == X86::AX || r == X86::BX || r == X86::CX || r == X86::DX;
}

// Valid only where has_byte_halves() holds: BX is 3, the last entry, and SP, at 4, would read past
// the table.
inline const char* low_name(X86 r) {
    static const char* const NAMES[] = {"%al", "%cl", "%dl", "%bl"};
    return NAMES[static_cast<int>(r)];
}

inline const char* high_name(X86 r) {
    static const char* const NAMES[] = {"%ah", "%ch", "%dh", "%bh"};
    return NAMES[static_cast<int>(r)];
}

}  // namespace msp430_to_8086
