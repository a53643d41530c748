// The translation as a list of 8086 lines: instructions as an opcode, an
// operand size and typed operands (a register with its width, an immediate,
// a memory operand with its segment, displacement, base and index, a jump's
// or call's target), labels, and assembler lines. The size rules
// (x86_peephole.h) match on these fields; the text for GNU as is printed
// once, at the end.
#pragma once

#include <string>
#include <vector>

#include "x86_registers.h"

namespace msp430_to_8086 {

enum class Opcode {
    // with a size letter
    MOV,
    ADD,
    ADC,
    SUB,
    SBB,
    CMP,
    TEST,
    AND,
    OR,
    XOR,
    NOT,
    NEG,
    INC,
    DEC,
    SAR,
    SHR,
    SHL,
    RCR,
    RCL,
    XCHG,
    LEA,
    PUSH,
    POP,
    IN,   // inb %dx, %al
    OUT,  // outb %al, %dx
    // without one
    CALL,
    JMP,
    JE,
    JNE,
    JZ,
    JNZ,
    JS,
    JNS,
    JGE,
    JL,
    JC,
    JNC,
    RET,
    IRET,
    CLC,
    STC,
    CMC,
    PUSHF,
    POPF,
    CBW,
    NOP,
    CLI,
    STI,
    // the coprocessor's, with their operand size in the mnemonic (only in
    // the machine layer's routines pasted at their calls, x86_leaf_routines.h)
    FWAIT,
    FNINIT,
    FNSAVE,
    FRSTOR,
    FILDS,
    FLDS,
    FSTPS,
    FMULS,
    FDIVS,
    FSUBS,
    FCOMPS,
    FNSTSW,
};

// The size letter of the mnemonic: "movw", "movb"; NONE for "jmp", "cbw".
enum class Width { NONE, BYTE, WORD };

// Which part of a register an operand names: %ax, %al or %ah.
enum class Part { WORD, LOW, HIGH };

struct X86Operand {
    enum Kind { REGISTER, IMMEDIATE, MEMORY, TARGET } kind = REGISTER;
    X86 reg = X86::NONE;  // REGISTER
    Part part = Part::WORD;
    // IMMEDIATE: the value as written after '$'; MEMORY: the displacement
    // (a number, a symbol or an expression; empty for none); TARGET: the
    // label a direct jump or call goes to.
    std::string value;
    X86 base = X86::NONE;  // MEMORY: (%base,%index)
    X86 index = X86::NONE;
    bool ds_override = false;  // MEMORY: "%ds:" before it
    bool indirect = false;     // '*': a call or jump through the operand

    bool operator==(const X86Operand&) const = default;

    bool is_register() const { return kind == REGISTER; }
    bool is_register(X86 r, Part p) const { return kind == REGISTER && reg == r && part == p; }
    bool is_word_register(X86 r) const { return is_register(r, Part::WORD); }
    bool is_memory() const { return kind == MEMORY; }
    bool is_immediate(const char* v) const { return kind == IMMEDIATE && value == v; }
    // Whether the operand reads or names `r` (as itself, a half of it, or
    // as a base or index).
    bool uses(X86 r) const {
        return (kind == REGISTER && reg == r) || (kind == MEMORY && (base == r || index == r));
    }
};

X86Operand reg_operand(X86 r, Part part = Part::WORD);
X86Operand immediate(const std::string& value);
// A word of the data segment at `symbol`, with no base.
X86Operand absolute(const std::string& symbol);
// The byte above a memory operand with no base ("x" -> "x+1").
X86Operand byte_above(const X86Operand& memory);

struct X86Line {
    enum Kind { INSTRUCTION, LABEL, TEXT } kind = INSTRUCTION;
    Opcode opcode = Opcode::NOP;
    Width width = Width::NONE;
    std::vector<X86Operand> operands;  // in AT&T order: the source first
    std::string text;                  // a label's name; an assembler line as it is
    bool flags_free = false;           // no later instruction reads the flags it leaves

    bool is(Opcode o, Width w, size_t count) const {
        return kind == INSTRUCTION && opcode == o && width == w && operands.size() == count;
    }
    bool is(Opcode o, size_t count) const {
        return kind == INSTRUCTION && opcode == o && operands.size() == count;
    }
    const X86Operand& from() const { return operands[0]; }
    const X86Operand& to() const { return operands[1]; }
};

X86Line instruction(Opcode opcode, Width width, std::vector<X86Operand> operands);

// FWAIT and the coprocessor's instructions.
bool is_coprocessor(Opcode opcode);

// "movw %ax, 2(%bx)" read into a line; false for a text that is not an
// instruction of the forms above, or that would not print back the same.
bool parse_instruction(const std::string& text, X86Line& line);

std::string print(const X86Operand& operand);
std::string print(const std::vector<X86Line>& code);

}  // namespace msp430_to_8086
