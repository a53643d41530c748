#include "msp430_rewrites.h"

namespace msp430_to_8086 {

namespace {

bool is_register(const Operand& op, int reg) {
    return op.kind == Operand::REGISTER && op.reg == reg;
}

// A source that reads the same whenever it is read, and not through Rd.
bool plain_source_for(const Operand& src, int rd) {
    switch (src.kind) {
        case Operand::REGISTER:
            return src.reg != rd && src.reg != PC && src.reg != SR && src.reg != CG;
        case Operand::INDEXED:
        case Operand::INDIRECT:
            return src.reg != rd && src.reg != PC;
        case Operand::ABSOLUTE:
            return true;
        case Operand::AUTOINCREMENT:
        case Operand::IMMEDIATE:
            return false;
    }
    return false;
}

}  // namespace

void immediates_added_last(std::vector<Line>& lines) {
    for (size_t i = 0; i < lines.size(); ++i) {
        Line& load = lines[i];
        if (load.kind != Line::INSTRUCTION || load.text != "mov" || load.operands.size() != 2 ||
            load.operands[0].kind != Operand::IMMEDIATE ||
            load.operands[1].kind != Operand::REGISTER) {
            continue;
        }
        const int rd = load.operands[1].reg;
        if (rd == PC || rd == SP || rd == SR || rd == CG) {
            continue;
        }
        size_t j = i + 1;
        while (j < lines.size() && lines[j].kind == Line::EMPTY) {
            ++j;
        }
        if (j == lines.size()) {
            continue;
        }
        Line& add = lines[j];
        // A word load then a byte operation takes the immediate's low byte
        // either way; a byte load then a word operation would not.
        const bool commutes = add.text == "add" || add.text == "and" || add.text == "bis" ||
                              add.text == "xor";
        if (add.kind != Line::INSTRUCTION || !commutes || add.operands.size() != 2 ||
            !is_register(add.operands[1], rd) || (load.byte && !add.byte) ||
            !plain_source_for(add.operands[0], rd)) {
            continue;
        }
        std::swap(load.operands[0], add.operands[0]);
        load.byte = add.byte;
    }
}

}  // namespace msp430_to_8086
