// What an 8086 line of the translation reads and writes, by register byte:
// the ground the size rules that look past the next line stand on
// (x86_copies.h).
#pragma once

#include <cstdint>
#include <vector>

#include "x86_code.h"

namespace msp430_to_8086 {

// A set of register bytes: bit 2n is the low byte of register n (in the
// order of X86), bit 2n+1 its high byte. SP, BP, SI and DI have both bits
// or neither.
using Lanes = uint16_t;

Lanes lanes_of(X86 reg, Part part = Part::WORD);
// The registers an operand reads to be found: its base and index.
Lanes address_lanes(const X86Operand& op);

// The runtime's routine that makes the MSP430 status register in BX from the
// flags (runtime.S); the translation calls it inside an expansion.
inline constexpr const char* STATUS_WORD_ROUTINE = "__msp430_status_word";

struct Effects {
    Lanes reads = 0;
    Lanes writes = 0;
    bool ends_flow = false;  // jmp, ret, iret: the next line is reached by a label only
    bool branches = false;   // a jump whose target is a label of the code
    bool unknown = false;    // reads everything (a call, a return, a jump elsewhere)
};

Effects effects(const X86Line& line);

// Whether any of `lanes` may be read after `at` before it is written, on
// some way through the code (labels followed; a call, a return or a way
// that cannot be followed reads every register). With `into_calls`, a call
// of a label of the code is followed into the called function instead, so
// that a lane it writes before anything reads it counts as unread.
bool read_later(const std::vector<X86Line>& code, size_t at, Lanes lanes, bool into_calls = false);

}  // namespace msp430_to_8086
