// Where each MSP430 register lives on the 8086: one fixed home, an 8086
// register or a word of the data segment (runtime.S), so that the MSP430
// calling convention carries over unchanged.
#pragma once

#include "x86_registers.h"

namespace msp430_to_8086 {

struct Home {
    X86 reg;             // an 8086 register, or NONE
    const char* memory;  // else a word of the data segment (runtime.S)
};

// The one table of homes. R12 and R13 carry the first arguments and the
// result, so they get AX and DX (a 32-bit result is DX:AX as MUL leaves it);
// R10, R9 and R8 are the callee-saved registers clang hands out first. R10
// is often a byte, so it gets CX, which has byte halves; R9 and R8 are more
// often pointers, which SI and DI can address through. The rest are rarely
// used and live in memory. BX and BP stay free for the translation itself.
inline constexpr Home HOMES[16] = {
    {X86::NONE, nullptr},         // R0, PC: only as a jump target
    {X86::SP, nullptr},           // R1, SP
    {X86::NONE, nullptr},         // R2, SR: read through __msp430_status_word
    {X86::NONE, nullptr},         // R3, constant generator: reads as 0
    {X86::NONE, "__msp430_r4"},   // R4
    {X86::NONE, "__msp430_r5"},   // R5
    {X86::NONE, "__msp430_r6"},   // R6
    {X86::NONE, "__msp430_r7"},   // R7
    {X86::DI, nullptr},           // R8
    {X86::SI, nullptr},           // R9
    {X86::CX, nullptr},           // R10
    {X86::NONE, "__msp430_r11"},  // R11
    {X86::AX, nullptr},           // R12
    {X86::DX, nullptr},           // R13
    {X86::NONE, "__msp430_r14"},  // R14
    {X86::NONE, "__msp430_r15"},  // R15
};

}  // namespace msp430_to_8086
