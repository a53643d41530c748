// The translation as a list of 8086 lines (instructions with their operands,
// labels, and assembler text), which the size rules (x86_peephole.h) read and
// rewrite by fields, not by characters; the text for GNU as is printed once,
// at the end.
#pragma once

#include <string>
#include <vector>

namespace msp430_to_8086 {

struct X86Line {
    enum Kind { INSTRUCTION, LABEL, TEXT } kind = INSTRUCTION;
    std::string mnemonic;               // "movw"; a label's name; an assembler line as it is
    std::vector<std::string> operands;  // in AT&T order: the source first
    bool flags_free = false;            // no later instruction reads the flags it leaves

    bool is(const char* m, size_t count) const {
        return kind == INSTRUCTION && mnemonic == m && operands.size() == count;
    }
    const std::string& from() const { return operands[0]; }
    const std::string& to() const { return operands[1]; }
};

// "%ax", "%bl": a register. "%ds:2(%bp)" and "__msp430_r14" are memory,
// "$5" an immediate.
bool is_register(const std::string& operand);
bool is_memory(const std::string& operand);

// "movw %ax, 2(%bx)" as a line.
X86Line instruction(const std::string& text);
X86Line instruction(const std::string& mnemonic, std::vector<std::string> operands);

std::string print(const std::vector<X86Line>& code);

}  // namespace msp430_to_8086
