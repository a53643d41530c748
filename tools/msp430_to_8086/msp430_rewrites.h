// Rewrites of clang's MSP430 lines before they are translated, each keeping
// every register, every byte of memory and every flag the lines leave.
#pragma once

#include <vector>

#include "msp430_syntax.h"

namespace msp430_to_8086 {

// "mov #k, Rd" then "add src, Rd" is "mov src, Rd" then "add #k, Rd", and
// the same for AND, BIS (OR) and XOR: each is commutative in its value and
// in every flag it sets, and the 8086 takes an immediate in fewer bytes than
// it loads one and then reads memory (INC or DEC for an addition of 1 or -1
// where no carry is read). Only where no label comes between them, src does
// not name Rd and reading it changes nothing.
void immediates_added_last(std::vector<Line>& lines);

}  // namespace msp430_to_8086
