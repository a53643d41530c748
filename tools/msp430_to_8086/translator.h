// Turns the MSP430 assembly that clang writes for a translation unit into
// 8086 assembly for GNU as (AT&T syntax, .code16, .arch i8086 and .arch .8087
// at the top).
//
// Every MSP430 register has one fixed home at every call and return, an 8086
// register or a word of the data segment (the table is in register_homes.h
// and in docs/building.md), so the MSP430 calling convention carries over
// unchanged: arguments in R12 to R15, the result in R12 (R12:R13 for 32
// bits), R4 to R10 kept by the callee. Inside a function that leaves DI, SI
// or CX free, R11, R14 and R15 may live there between calls
// (home_registers.h).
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

// The steps of the back end that can be left out, to measure what each
// gives (the translation is correct without any of them).
struct Steps {
    bool home_registers = true;     // R11, R14, R15 in free registers (home_registers.h)
    bool copies = true;             // copies known along straight-line code (x86_copies.h)
    bool dead_stores = true;        // stores to memory homes overwritten unread
    bool high_bytes = true;         // high bytes cleared and never read
    bool byte_swap = true;          // a byte loaded and swapped into the high half loaded there
    bool jumps_past_labels = true;  // a call before labels and a return as a jump
    bool carry_reads = true;        // "mov r2, Rn; and #1, Rn" made from CF alone
    bool zero_reads = true;         // "mov r2, Rn; rra Rn; and #1, Rn" made from ZF alone
    bool bp_zero_stores = true;     // zero stores through BX made through BP, cleared once
    bool immediates_added_last = true;  // "mov #k, Rd; add src, Rd" as "mov src, Rd; add #k, Rd"
    bool leaf_routines = true;      // the machine layer's small routines pasted (x86_leaf_routines.h)
    bool high_byte_ors = true;      // "movb $0, %ah; orw $0x0900, %ax" as "movb $9, %ah"
    bool repeated_home_stores = true;  // a home's constant stored again (x86_known_values.h)
    bool repeated_constants = true;    // a register's constant loaded again (x86_known_values.h)
    bool high_bytes_into_calls = true;  // high bytes the called function never reads
    bool compares_with_copies = true;   // a compare with a home a register holds uses it
};

// "home-registers", "copies", "dead-stores", "high-bytes", "byte-swap",
// "jumps-past-labels", "carry-reads", "zero-reads", "bp-zero-stores",
// "immediates-added-last", "leaf-routines", "repeated-home-stores",
// "repeated-constants", "high-bytes-into-calls", "compares-with-copies",
// "high-byte-ors": the step left out; false for another name.
bool leave_out(Steps& steps, const std::string& name);

Result translate(const std::string& msp430_assembly, const Steps& steps = Steps{});

}  // namespace msp430_to_8086
