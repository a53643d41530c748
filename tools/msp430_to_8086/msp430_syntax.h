// clang's MSP430 assembly read into lines: labels, directives and
// instructions with their operands in the MSP430's addressing modes.
#pragma once

#include <string>
#include <vector>

namespace msp430_to_8086 {

// The MSP430's registers with a fixed use.
constexpr int PC = 0;
constexpr int SP = 1;  // the stack pointer
constexpr int SR = 2;  // the status register
constexpr int CG = 3;  // the constant generator: reads as 0

struct Operand {
    enum Kind { REGISTER, INDEXED, INDIRECT, AUTOINCREMENT, IMMEDIATE, ABSOLUTE } kind = REGISTER;
    int reg = -1;
    std::string expr;

    bool is_memory() const { return kind != REGISTER && kind != IMMEDIATE; }
};

struct Line {
    enum Kind { EMPTY, LABEL, DIRECTIVE, INSTRUCTION } kind = EMPTY;
    int number = 0;
    std::string text;  // label name, directive, or mnemonic without ".b"/".w"
    bool byte = false;
    std::vector<Operand> operands;
};

// Reads the whole text; on a line it cannot read, says which in `error`.
bool parse_lines(const std::string& text, std::vector<Line>& lines, std::string& error);

// A number as the assembly writes it (decimal, 0x hex, negative).
bool parse_literal(const std::string& s, long& value);

}  // namespace msp430_to_8086
