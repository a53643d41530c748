// Random MSP430 functions for the differential test: straight-line code,
// forward branches whose paths meet at labels (with the flags set
// differently on each), counted loops whose back edge brings other flags
// than their entry, calls of a local subroutine and of the runtime's
// helpers, every addressing mode, and reads of the status register.
//
// The registers: R12, R13, R10, R11, R14 and R4 to R7 hold data; R9 and R15
// point at words of `data` and move by 2, R8 points at its bytes and moves by
// 1; R10 is a loop's counter inside a loop. A function sets its pointers from
// `data` first and ends by making them offsets from it, so that the model
// (with `data` at its own address) and the translation compare alike; it
// keeps the stack as it found it and leaves a frame of two words of its own
// copied to `data` + 240 before it returns.
#pragma once

#include <stdint.h>

#include <set>
#include <string>
#include <vector>

namespace random_functions {

struct Operand {
    // IMM_DATA is #data+value; IMM_SUBROUTINE the function's subroutine's
    // address; ABSOLUTE is &data+value; SYMBOLIC is data+value; INDEXED is
    // value(reg); the rest as the MSP430 names them.
    enum Mode {
        REG,
        IMM,
        IMM_DATA,
        IMM_SUBROUTINE,
        ABSOLUTE,
        SYMBOLIC,
        INDEXED,
        INDIRECT,
        AUTOINC
    } mode = REG;
    int reg = 0;
    int value = 0;
};

struct Instruction {
    std::string mnemonic;  // "label" for a label; "add", "jne", "call", "inc", ...
    bool byte = false;
    std::vector<Operand> operands;
    std::string target;  // the label of a jump or a label; the callee of a direct call
                         // (a call through an operand has it in `operands`)
};

struct Function {
    std::string name;
    std::vector<Instruction> body;        // ends with ret
    std::vector<Instruction> subroutine;  // `name`_sub, ends with ret; may be empty
    std::set<std::string> kinds;          // of kinds(), those it holds
};

// The function `index` of the sample `seed`: the same on every machine.
Function generate(uint32_t seed, uint32_t index);

// Its text as clang writes MSP430 assembly, subroutine included.
std::string text(const Function& f);

// The kinds of code the generator can make, for the test's figures.
const std::vector<std::string>& kinds();

}  // namespace random_functions
