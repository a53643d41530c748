// Constants known along straight-line code: in the bytes of AX, BX, CX and
// DX, and in the memory homes, there also across calls of the file's own
// functions that leave those homes alone. A move of the value a register
// byte or a home already holds is dropped (a high byte cleared again after
// a compare; an argument in R14 or R15 set again for the next call of the
// same kind).
#pragma once

#include <string>
#include <vector>

#include "x86_code.h"

namespace msp430_to_8086 {

// The machine layer's routines (src/pc/real/machine.S) that leave every
// memory home as they found it: they name a home only to read it or to
// exchange it with a register and back; what they enter (a BIOS or DOS
// service, an entry outside the program) knows no home of the program.
const std::vector<std::string>& routines_keeping_homes();

// The routines of that table that the machine layer's source does not have,
// or whose lines, from the ROUTINE line to the next, name a home other than
// as a MOV's source or in exchanges that come in pairs: each with a reason.
std::vector<std::string> routines_writing_homes(const std::string& machine_source);

// A word store of an immediate (or of BX while BX holds one) to a memory
// home that holds that value already. What a home holds is forgotten at a
// label, a jump, a return and a line that writes any byte of it; a call
// forgets the homes that the called function may write (itself or through
// what it calls or jumps to), every home for a call of a routine that is
// neither in the file nor in the table above, or through an operand.
std::vector<X86Line> drop_repeated_home_stores(const std::vector<X86Line>& code);

// A MOV of a number into a register, or a byte of one, that holds that
// number already. What AX, BX, CX and DX hold is learnt from MOVs of numbers
// and from a XOR or SUB of a register with itself, and forgotten at a
// label, a call, a jump, a return and wherever a line writes the byte. A MOV
// changes no flag, so dropping one changes nothing else.
std::vector<X86Line> drop_repeated_constants(const std::vector<X86Line>& code);

}  // namespace msp430_to_8086
