// Turns the MSP430 assembly that clang writes for a translation unit into
// 8086 assembly for GNU as (AT&T syntax, .code16, .arch i8086 and .arch .8087
// at the top).
//
// Every MSP430 register has one fixed home, an 8086 register or a word of the
// data segment (the table is in register_homes.h and in docs/building.md), so the
// MSP430 calling convention carries over unchanged: arguments in R12 to R15,
// the result in R12 (R12:R13 for 32 bits), R4 to R10 kept by the callee.
// BX and BP are the translation's own scratch registers and belong to no
// MSP430 register. Flag meanings that differ between the two processors are
// tracked instruction by instruction.
#pragma once

#include <string>

namespace msp430_to_8086 {

struct Result {
    bool ok = false;
    std::string output;  // the 8086 assembly
    std::string error;   // first problem found, with its line number
};

Result translate(const std::string& msp430_assembly);

}  // namespace msp430_to_8086
