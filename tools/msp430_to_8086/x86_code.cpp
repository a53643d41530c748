#include "x86_code.h"

#include <cctype>

namespace msp430_to_8086 {

namespace {

struct OpcodeName {
    Opcode opcode;
    const char* name;
    bool sized;  // takes a size letter
};

constexpr OpcodeName OPCODES[] = {
    {Opcode::MOV, "mov", true},    {Opcode::ADD, "add", true},      {Opcode::ADC, "adc", true},
    {Opcode::SUB, "sub", true},    {Opcode::SBB, "sbb", true},      {Opcode::CMP, "cmp", true},
    {Opcode::TEST, "test", true},  {Opcode::AND, "and", true},      {Opcode::OR, "or", true},
    {Opcode::XOR, "xor", true},    {Opcode::NOT, "not", true},      {Opcode::NEG, "neg", true},
    {Opcode::INC, "inc", true},    {Opcode::DEC, "dec", true},      {Opcode::SAR, "sar", true},
    {Opcode::SHR, "shr", true},    {Opcode::SHL, "shl", true},      {Opcode::RCR, "rcr", true},
    {Opcode::RCL, "rcl", true},    {Opcode::XCHG, "xchg", true},    {Opcode::LEA, "lea", true},
    {Opcode::PUSH, "push", true},  {Opcode::POP, "pop", true},      {Opcode::CALL, "call", false},
    {Opcode::JMP, "jmp", false},   {Opcode::JE, "je", false},       {Opcode::JNE, "jne", false},
    {Opcode::JZ, "jz", false},     {Opcode::JNZ, "jnz", false},     {Opcode::JS, "js", false},
    {Opcode::JNS, "jns", false},   {Opcode::JGE, "jge", false},     {Opcode::JL, "jl", false},
    {Opcode::JC, "jc", false},     {Opcode::JNC, "jnc", false},     {Opcode::RET, "ret", false},
    {Opcode::IRET, "iret", false}, {Opcode::CLC, "clc", false},     {Opcode::STC, "stc", false},
    {Opcode::CMC, "cmc", false},   {Opcode::PUSHF, "pushf", false}, {Opcode::POPF, "popf", false},
    {Opcode::CBW, "cbw", false},   {Opcode::NOP, "nop", false},     {Opcode::CLI, "cli", false},
    {Opcode::STI, "sti", false},   {Opcode::IN, "in", true},        {Opcode::OUT, "out", true},
};

// The coprocessor's, which only the machine layer's routines pasted at their
// calls hold (x86_leaf_routines.h).
constexpr OpcodeName COPROCESSOR_OPCODES[] = {
    {Opcode::FWAIT, "fwait", false},   {Opcode::FNINIT, "fninit", false},
    {Opcode::FNSAVE, "fnsave", false}, {Opcode::FRSTOR, "frstor", false},
    {Opcode::FILDS, "filds", false},   {Opcode::FLDS, "flds", false},
    {Opcode::FSTPS, "fstps", false},   {Opcode::FMULS, "fmuls", false},
    {Opcode::FDIVS, "fdivs", false},   {Opcode::FSUBS, "fsubs", false},
    {Opcode::FCOMPS, "fcomps", false}, {Opcode::FNSTSW, "fnstsw", false},
};

const OpcodeName* coprocessor_name(Opcode o) {
    for (const OpcodeName& n : COPROCESSOR_OPCODES) {
        if (n.opcode == o) {
            return &n;
        }
    }
    return nullptr;
}

const OpcodeName& name_of(Opcode o) {
    for (const OpcodeName& n : OPCODES) {
        if (n.opcode == o) {
            return n;
        }
    }
    const OpcodeName* coprocessor = coprocessor_name(o);
    return coprocessor ? *coprocessor : OPCODES[0];  // every opcode is in a table
}

bool is_branch(Opcode o) {
    return o != Opcode::RET && o != Opcode::IRET && name_of(o).name[0] == 'j';
}

}  // namespace

bool is_coprocessor(Opcode o) {
    return coprocessor_name(o) != nullptr;
}

namespace {

bool read_opcode(const std::string& mnemonic, Opcode& opcode, Width& width) {
    for (const OpcodeName& n : OPCODES) {
        if (!n.sized && mnemonic == n.name) {
            opcode = n.opcode;
            width = Width::NONE;
            return true;
        }
    }
    for (const OpcodeName& n : COPROCESSOR_OPCODES) {
        if (mnemonic == n.name) {
            opcode = n.opcode;
            width = Width::NONE;
            return true;
        }
    }
    if (mnemonic.size() < 2) {
        return false;
    }
    char letter = mnemonic.back();
    std::string base = mnemonic.substr(0, mnemonic.size() - 1);
    for (const OpcodeName& n : OPCODES) {
        if (n.sized && base == n.name && (letter == 'b' || letter == 'w')) {
            opcode = n.opcode;
            width = letter == 'b' ? Width::BYTE : Width::WORD;
            return true;
        }
    }
    return false;
}

bool read_register(const std::string& text, X86& reg, Part& part) {
    for (int i = 0; i < 8; ++i) {
        X86 r = static_cast<X86>(i);
        if (text == word_name(r)) {
            reg = r;
            part = Part::WORD;
            return true;
        }
        if (has_byte_halves(r) && (text == low_name(r) || text == high_name(r))) {
            reg = r;
            part = text == low_name(r) ? Part::LOW : Part::HIGH;
            return true;
        }
    }
    return false;
}

bool read_operand(std::string text, bool branch, X86Operand& op) {
    op = X86Operand{};
    if (!text.empty() && text[0] == '*') {
        op.indirect = true;
        text = text.substr(1);
    }
    if (text.empty()) {
        return false;
    }
    if (text[0] == '$') {
        op.kind = X86Operand::IMMEDIATE;
        op.value = text.substr(1);
        return true;
    }
    if (text[0] == '%' && text.find_first_of("(:") == std::string::npos) {
        op.kind = X86Operand::REGISTER;
        return read_register(text, op.reg, op.part);
    }
    if (branch && !op.indirect) {
        op.kind = X86Operand::TARGET;
        op.value = text;
        return true;
    }
    op.kind = X86Operand::MEMORY;
    if (text.rfind("%ds:", 0) == 0) {
        op.ds_override = true;
        text = text.substr(4);
    }
    size_t open = text.find('(');
    if (open == std::string::npos || text.back() != ')') {
        op.value = text;
        return open == std::string::npos;
    }
    op.value = text.substr(0, open);
    std::string inside = text.substr(open + 1, text.size() - open - 2);
    size_t comma = inside.find(',');
    Part part;
    if (!read_register(inside.substr(0, comma), op.base, part) || part != Part::WORD) {
        return false;
    }
    if (comma != std::string::npos &&
        (!read_register(inside.substr(comma + 1), op.index, part) || part != Part::WORD)) {
        return false;
    }
    return true;
}

}  // namespace

X86Operand reg_operand(X86 r, Part part) {
    X86Operand op;
    op.kind = X86Operand::REGISTER;
    op.reg = r;
    op.part = part;
    return op;
}

X86Operand immediate(const std::string& value) {
    X86Operand op;
    op.kind = X86Operand::IMMEDIATE;
    op.value = value;
    return op;
}

X86Operand absolute(const std::string& symbol) {
    X86Operand op;
    op.kind = X86Operand::MEMORY;
    op.value = symbol;
    return op;
}

X86Operand byte_above(const X86Operand& memory) {
    X86Operand op = memory;
    op.value += "+1";
    return op;
}

X86Line instruction(Opcode opcode, Width width, std::vector<X86Operand> operands) {
    X86Line line;
    line.opcode = opcode;
    line.width = width;
    line.operands = std::move(operands);
    return line;
}

bool parse_instruction(const std::string& text, X86Line& line) {
    line = X86Line{};
    size_t space = text.find(' ');
    if (!read_opcode(text.substr(0, space), line.opcode, line.width)) {
        return false;
    }
    // Operands are parted by ", "; no operand the translation writes holds one.
    for (size_t at = space; at != std::string::npos;) {
        size_t comma = text.find(", ", at + 1);
        X86Operand op;
        if (!read_operand(text.substr(at + 1, comma - at - 1),
                          is_branch(line.opcode) || line.opcode == Opcode::CALL, op)) {
            return false;
        }
        line.operands.push_back(op);
        at = comma == std::string::npos ? comma : comma + 1;
    }
    return print(std::vector<X86Line>{line}) == "\t" + text + "\n";
}

std::string print(const X86Operand& op) {
    std::string out = op.indirect ? "*" : "";
    switch (op.kind) {
        case X86Operand::REGISTER:
            out += op.part == Part::WORD  ? word_name(op.reg)
                   : op.part == Part::LOW ? low_name(op.reg)
                                          : high_name(op.reg);
            break;
        case X86Operand::IMMEDIATE:
            out += "$" + op.value;
            break;
        case X86Operand::TARGET:
            out += op.value;
            break;
        case X86Operand::MEMORY:
            out += op.ds_override ? "%ds:" : "";
            out += op.value;
            if (op.base != X86::NONE) {
                out += std::string("(") + word_name(op.base);
                if (op.index != X86::NONE) {
                    out += std::string(",") + word_name(op.index);
                }
                out += ")";
            }
            break;
    }
    return out;
}

std::string print(const std::vector<X86Line>& code) {
    std::string out;
    for (const X86Line& line : code) {
        switch (line.kind) {
            case X86Line::LABEL:
                out += line.text + ":\n";
                break;
            case X86Line::TEXT:
                out += line.text + "\n";
                break;
            case X86Line::INSTRUCTION: {
                const OpcodeName& n = name_of(line.opcode);
                out += std::string("\t") + n.name;
                if (line.width != Width::NONE) {
                    out += line.width == Width::BYTE ? "b" : "w";
                }
                for (size_t i = 0; i < line.operands.size(); ++i) {
                    out += (i == 0 ? " " : ", ") + print(line.operands[i]);
                }
                out += "\n";
                break;
            }
        }
    }
    return out;
}

}  // namespace msp430_to_8086
