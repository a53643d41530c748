#include "flag_effects.h"

namespace msp430_to_8086 {

FlagEffect flag_effect(const Line& line) {
    FlagEffect e;
    const std::string& m = line.text;
    for (const Operand& op : line.operands) {
        if (op.kind == Operand::REGISTER && op.reg == SR) {
            e.reads = ALL_FLAGS;
        }
    }
    if (m == "jeq" || m == "jz" || m == "jne" || m == "jnz" || m == "jn") {
        e.reads |= FLAG_ZN;
    } else if (m == "jge" || m == "jl") {
        e.reads |= FLAG_ZN | FLAG_V;
    } else if (m == "jhs" || m == "jc" || m == "jlo" || m == "jnc") {
        e.reads |= FLAG_C;
    } else if (m == "addc" || m == "subc" || m == "rrc" || m == "rlc" || m == "adc" || m == "sbc") {
        e.reads |= FLAG_C;
        e.sets = ALL_FLAGS;
    } else if (m == "add" || m == "sub" || m == "cmp" || m == "bit" || m == "and" || m == "xor" ||
               m == "tst" || m == "inc" || m == "incd" || m == "dec" || m == "decd" || m == "rra" ||
               m == "sxt" || m == "inv" || m == "rla") {
        e.sets = ALL_FLAGS;
    } else if (m == "clrc" || m == "setc") {
        e.sets = FLAG_C;
    } else if (m == "call" || m == "ret" || m == "reti") {
        e.ends = true;
    } else if (m == "jmp") {
        e.ends = true;  // flags_read_after follows it to its label
    } else if (m == "br") {
        // Where the jump goes is not followed: assume everything is read.
        e.reads = ALL_FLAGS;
        e.ends = true;
    }
    return e;
}

}  // namespace msp430_to_8086
