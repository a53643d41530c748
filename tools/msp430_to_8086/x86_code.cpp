#include "x86_code.h"

namespace msp430_to_8086 {

bool is_register(const std::string& operand) {
    return !operand.empty() && operand[0] == '%' &&
           operand.find_first_of("(:") == std::string::npos;
}

bool is_memory(const std::string& operand) {
    return !operand.empty() && operand[0] != '$' && !is_register(operand);
}

X86Line instruction(const std::string& text) {
    X86Line line;
    size_t space = text.find(' ');
    line.mnemonic = text.substr(0, space);
    if (space == std::string::npos) {
        return line;
    }
    // Operands are parted by ", "; no operand the translation writes holds one.
    for (size_t at = space + 1;;) {
        size_t comma = text.find(", ", at);
        line.operands.push_back(text.substr(at, comma - at));
        if (comma == std::string::npos) {
            break;
        }
        at = comma + 2;
    }
    return line;
}

X86Line instruction(const std::string& mnemonic, std::vector<std::string> operands) {
    X86Line line;
    line.mnemonic = mnemonic;
    line.operands = std::move(operands);
    return line;
}

std::string print(const std::vector<X86Line>& code) {
    std::string out;
    for (const X86Line& line : code) {
        switch (line.kind) {
            case X86Line::LABEL:
                out += line.mnemonic + ":\n";
                break;
            case X86Line::TEXT:
                out += line.mnemonic + "\n";
                break;
            case X86Line::INSTRUCTION:
                out += "\t" + line.mnemonic;
                for (size_t i = 0; i < line.operands.size(); ++i) {
                    out += (i == 0 ? " " : ", ") + line.operands[i];
                }
                out += "\n";
                break;
        }
    }
    return out;
}

}  // namespace msp430_to_8086
