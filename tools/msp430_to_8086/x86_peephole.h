// The size rules on the finished translation of a file: patterns that the
// one-instruction-at-a-time expansion leaves behind, found and rewritten on
// the list of 8086 lines.
#pragma once

#include <vector>

#include "x86_code.h"

namespace msp430_to_8086 {

// Runs of stores of 0 to memory go through BX, loaded with 0 once.
std::vector<X86Line> zero_stores_through_bx(const std::vector<X86Line>& code);

// Runs of word stores of 0 through BX go through BP, loaded with 0 once,
// where nothing reads BP after them; for the code after forward_copies().
std::vector<X86Line> zero_stores_through_bp(const std::vector<X86Line>& code);

// The rules of peephole() that can be left out, to measure them.
struct PeepholeRules {
    // A byte loaded, its high half cleared and the halves swapped: a load
    // into the high half.
    bool byte_swap = true;
    // A call before a return with labels between them: a jump.
    bool jumps_past_labels = true;
    // A high byte cleared, then an OR of a value with a zero low byte whose
    // flags nothing reads: the value's high byte moved into the high byte.
    bool high_byte_ors = true;
};

// Moves removed or shortened, compares with 0 as TEST, a call right before
// a return as a jump, the closing pops as the runtime's shared end, and the
// rules above.
std::vector<X86Line> peephole(const std::vector<X86Line>& code,
                              const PeepholeRules& rules = PeepholeRules{});

}  // namespace msp430_to_8086
