#include "x86_leaf_routines.h"

#include <cstdlib>

#include "x86_effects.h"

namespace msp430_to_8086 {

namespace {

// In step with machine.S, as the translator's tests hold; in its order.
const std::vector<LeafRoutine> ROUTINES = {
    {"_ZN2pc8out_byteEth", "xchgw %ax, %dx\noutb %al, %dx\nret"},
    {"_ZN2pc18disable_interruptsEv", "cli\nret"},
    {"_ZN2pc17enable_interruptsEv", "sti\nret"},
    {"_ZN2pc10save_flagsEv", "pushf\npopw %ax\nret"},
    {"_ZN2pc13restore_flagsEt", "pushw %ax\npopf\nret"},
    {"_ZN2pc10spin_pauseEv", "ret"},
    {"_ZN2pc3x876fninitEv", "nop\nfninit\nret"},
    {"_ZN2pc3x876fnsaveEPh", "movw %ax, %bx\nnop\nfnsave (%bx)\nret"},
    {"_ZN2pc3x875fwaitEv", "fwait\nret"},
    {"_ZN2pc3x876frstorEPKh", "movw %ax, %bx\nfwait\nfrstor (%bx)\nret"},
    {"_ZN2pc3x876fild16EPKs", "movw %ax, %bx\nfwait\nfilds (%bx)\nret"},
    {"_ZN2pc3x875fld32EPKm", "movw %ax, %bx\nfwait\nflds (%bx)\nret"},
    {"_ZN2pc3x876fstp32EPm", "movw %ax, %bx\nfwait\nfstps (%bx)\nfwait\nret"},
    {"_ZN2pc3x876fmul32EPKm", "movw %ax, %bx\nfwait\nfmuls (%bx)\nret"},
    {"_ZN2pc3x876fdiv32EPKm", "movw %ax, %bx\nfwait\nfdivs (%bx)\nret"},
    {"_ZN2pc3x876fsub32EPKm", "movw %ax, %bx\nfwait\nfsubs (%bx)\nret"},
    {"_ZN2pc3x877fcomp32EPKm", "movw %ax, %bx\nfwait\nfcomps (%bx)\nret"},
    // A byte longer than the load of a constant address and the call (its
    // NOP and second FWAIT), but run some 600 times in a test: each call
    // pasted runs 4 instructions fewer, and once none is left the routine's
    // 8 bytes go (COPTEST.EXE calls it from 3 places).
    {"_ZN2pc3x876fnstswEPt", "movw %ax, %bx\nfwait\nnop\nfnstsw (%bx)\nfwait\nret", true},
};

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// A line of assembly without its comment, its spaces and tabs as one space,
// none at either end.
std::string normalized(const std::string& line) {
    std::string text = line.substr(0, line.find("//"));
    std::string out;
    for (char c : text) {
        bool space = c == ' ' || c == '\t' || c == '\r';
        if (!space) {
            out += c;
        } else if (!out.empty() && out.back() != ' ') {
            out += ' ';
        }
    }
    if (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

bool is_bx_address(const X86Operand& op) {
    return op.kind == X86Operand::MEMORY && op.base == X86::BX && op.index == X86::NONE &&
           op.value.empty() && !op.ds_override;
}

// The bytes of a displacement: none for (%bx), (%si) or (%di), one for a
// small number or (%bp) alone, two for a symbol or an address on its own.
size_t displacement_bytes(const X86Operand& m) {
    if (m.base == X86::NONE && m.index == X86::NONE) {
        return 2;
    }
    if (m.value.empty()) {
        return m.base == X86::BP && m.index == X86::NONE ? 1 : 0;
    }
    char* end = nullptr;
    long n = std::strtol(m.value.c_str(), &end, 0);
    return *end == '\0' && n >= -128 && n <= 127 ? 1 : 2;
}

// The encoded length of the lines that a paste writes or takes away; a
// length no paste wins against for any other.
constexpr size_t UNKNOWN_SIZE = 100;

size_t encoded_size(const X86Line& line) {
    if (line.kind != X86Line::INSTRUCTION) {
        return 0;
    }
    const std::vector<X86Operand>& ops = line.operands;
    size_t prefix = !ops.empty() && ops[0].ds_override ? 1 : 0;
    if (ops.empty() && line.opcode != Opcode::FNINIT) {
        return 1;  // FWAIT, NOP, CLI, STI, PUSHF, POPF, RET, ...
    }
    bool registers_only = !ops.empty() && (ops.back().is_register() && ops[0].is_register());
    if (registers_only && (line.opcode == Opcode::PUSH || line.opcode == Opcode::POP ||
                           line.opcode == Opcode::IN || line.opcode == Opcode::OUT)) {
        return 1;  // the register's own form, or the port in DX
    }
    if (registers_only && line.is(Opcode::XCHG, Width::WORD, 2) &&
        (ops[0].is_word_register(X86::AX) || ops[1].is_word_register(X86::AX))) {
        return 1;  // with the accumulator
    }
    if (line.is(Opcode::FNINIT, 0)) {
        return 2;
    }
    if (is_coprocessor(line.opcode) && ops.size() == 1 && ops[0].is_memory()) {
        return prefix + 2 + displacement_bytes(ops[0]);
    }
    if ((line.is(Opcode::CALL, 1) || line.is(Opcode::JMP, 1)) &&
        ops[0].kind == X86Operand::TARGET) {
        return 3;  // to another section: a 16-bit displacement
    }
    if (line.is(Opcode::MOV, Width::WORD, 2) && line.to().is_register()) {
        const X86Operand& from = line.from();
        if (from.is_register()) {
            return 2;
        }
        if (from.kind == X86Operand::IMMEDIATE) {
            return 3;
        }
        bool absolute = from.base == X86::NONE && from.index == X86::NONE;
        if (absolute && line.to().is_word_register(X86::AX)) {
            return prefix + 3;  // the accumulator's own form
        }
        return prefix + 2 + displacement_bytes(from);
    }
    return UNKNOWN_SIZE;
}

size_t encoded_size(const std::vector<X86Line>& lines) {
    size_t total = 0;
    for (const X86Line& line : lines) {
        total += encoded_size(line);
    }
    return total;
}

// The body with each (%bx) made `address`.
std::vector<X86Line> addressing(const std::vector<X86Line>& lines, const X86Operand& address) {
    std::vector<X86Line> out = lines;
    for (X86Line& line : out) {
        for (X86Operand& op : line.operands) {
            if (is_bx_address(op)) {
                op = address;
            }
        }
    }
    return out;
}

// An instruction of registers alone that reads only what a call brings (AX,
// DX) and changes only what a call may change (AX, DX, BX, BP, the flags),
// with the stack where it began; `stack` counts the words it pushes. A POP
// with nothing pushed would read the caller's stack (in the routine, the
// return address).
bool keeps_to_the_convention(const X86Line& line, int& stack) {
    for (const X86Operand& op : line.operands) {
        if (!op.is_register() || op.reg == X86::SP) {
            return false;
        }
    }
    Effects e = effects(line);
    Lanes sp = lanes_of(X86::SP);
    Lanes arguments = lanes_of(X86::AX) | lanes_of(X86::DX);
    Lanes free = arguments | lanes_of(X86::BX) | lanes_of(X86::BP);
    if (e.unknown || e.branches || e.ends_flow || (e.reads & ~(arguments | sp)) ||
        (e.writes & ~(free | sp))) {
        return false;
    }
    bool pushes = line.opcode == Opcode::PUSH || line.opcode == Opcode::PUSHF;
    bool pops = line.opcode == Opcode::POP || line.opcode == Opcode::POPF;
    stack += pushes ? 1 : pops ? -1 : 0;
    return stack >= 0;
}

X86Operand through(X86 reg) {
    X86Operand op;
    op.kind = X86Operand::MEMORY;
    op.base = reg;
    return op;
}

// What stands for a call of `body` after `load` (the line before it, a
// load of AX, or null): the lines, and whether they take the load's place.
struct Paste {
    std::vector<X86Line> lines;
    bool replaces_load = false;
};

Paste paste_for(const LeafBody& body, const X86Line* load) {
    Paste p;
    if (!body.takes_address) {
        p.lines = body.lines;
        return p;
    }
    std::vector<X86Line> rest(body.lines.begin() + 1, body.lines.end());
    if (!load) {
        p.lines = body.lines;
        return p;
    }
    const X86Operand& from = load->from();
    p.replaces_load = true;
    if (from.kind == X86Operand::IMMEDIATE && !from.value.empty() && from.value[0] != '(') {
        p.lines = addressing(rest, absolute(from.value));
    } else if (from.is_word_register(X86::BX) || from.is_word_register(X86::SI) ||
               from.is_word_register(X86::DI)) {
        p.lines = addressing(rest, through(from.reg));
    } else {
        p.lines = {instruction(Opcode::MOV, Width::WORD, {from, reg_operand(X86::BX)})};
        p.lines.insert(p.lines.end(), rest.begin(), rest.end());
    }
    return p;
}

bool is_load_of_ax(const X86Line& line) {
    return line.is(Opcode::MOV, Width::WORD, 2) && line.to().is_word_register(X86::AX) &&
           !line.from().uses(X86::AX);
}

}  // namespace

const std::vector<LeafRoutine>& leaf_routines() {
    return ROUTINES;
}

bool read_leaf_body(const LeafRoutine& routine, LeafBody& body, std::string& why) {
    body = LeafBody{};
    std::vector<std::string> texts = split_lines(routine.body);
    if (texts.empty() || texts.back() != "ret") {
        why = "its last line is not ret";
        return false;
    }
    texts.pop_back();
    int stack = 0;  // words pushed and not yet popped
    for (size_t i = 0; i < texts.size(); ++i) {
        X86Line line;
        if (!parse_instruction(texts[i], line)) {
            why = "\"" + texts[i] + "\" is no instruction the translator knows";
            return false;
        }
        bool load = i == 0 && line.is(Opcode::MOV, Width::WORD, 2) &&
                    line.from().is_word_register(X86::AX) && line.to().is_word_register(X86::BX);
        if (load) {
            body.takes_address = true;
        } else if (!is_coprocessor(line.opcode) && !line.is(Opcode::NOP, 0)) {
            if (body.takes_address || !keeps_to_the_convention(line, stack)) {
                why = "\"" + texts[i] +
                      "\" is neither the coprocessor's nor an instruction on registers that "
                      "keeps to the calling convention";
                return false;
            }
        } else {
            for (const X86Operand& op : line.operands) {
                if (!op.is_memory() || !body.takes_address || !is_bx_address(op)) {
                    why =
                        "\"" + texts[i] + "\" has an operand other than (%bx) after movw %ax, %bx";
                    return false;
                }
            }
        }
        body.lines.push_back(line);
    }
    if (stack != 0) {
        why = "it leaves the stack other than it found it";
        return false;
    }
    return true;
}

std::vector<X86Line> paste_leaf_routines(const std::vector<X86Line>& code) {
    struct Leaf {
        const LeafRoutine* routine;
        LeafBody body;
    };
    std::vector<Leaf> leaves;
    for (const LeafRoutine& r : ROUTINES) {
        Leaf leaf{&r, {}};
        std::string why;
        if (read_leaf_body(r, leaf.body, why)) {  // a body of another form is only called
            leaves.push_back(leaf);
        }
    }
    std::vector<X86Line> out;
    for (const X86Line& line : code) {
        const Leaf* leaf = nullptr;
        // A tail call (a jump to the routine) is the body and a RET.
        bool tail = line.is(Opcode::JMP, 1);
        if ((line.is(Opcode::CALL, 1) || tail) && line.from().kind == X86Operand::TARGET) {
            for (const Leaf& l : leaves) {
                if (line.from().value == l.routine->name) {
                    leaf = &l;
                }
            }
        }
        if (!leaf) {
            out.push_back(line);
            continue;
        }
        const X86Line* load = !out.empty() && is_load_of_ax(out.back()) ? &out.back() : nullptr;
        Paste p = paste_for(leaf->body, load);
        if (tail) {
            p.lines.push_back(instruction(Opcode::RET, Width::NONE, {}));
        }
        size_t before = encoded_size(line) + (p.replaces_load ? encoded_size(*load) : 0);
        if (!leaf->routine->every_call && encoded_size(p.lines) > before) {
            out.push_back(line);
            continue;
        }
        if (p.replaces_load) {
            out.pop_back();
        }
        out.insert(out.end(), p.lines.begin(), p.lines.end());
    }
    return out;
}

std::vector<std::string> leaf_routine_differences(const std::string& machine_layer) {
    std::vector<std::string> lines = split_lines(machine_layer);
    std::vector<std::string> differences;
    for (const LeafRoutine& r : ROUTINES) {
        size_t at = 0;
        while (at < lines.size() && normalized(lines[at]) != std::string("ROUTINE ") + r.name) {
            ++at;
        }
        if (at == lines.size()) {
            differences.push_back(std::string(r.name) + ": no such routine in the machine layer");
            continue;
        }
        std::vector<std::string> found;
        for (++at; at < lines.size(); ++at) {
            std::string text = normalized(lines[at]);
            if (text.rfind("ROUTINE ", 0) == 0 || text.rfind(".section", 0) == 0) {
                break;
            }
            if (!text.empty()) {
                found.push_back(text);
            }
        }
        std::vector<std::string> pasted = split_lines(r.body);
        if (found != pasted) {
            std::string text = std::string(r.name) + ": the machine layer has";
            for (const std::string& f : found) {
                text += " \"" + f + "\"";
            }
            text += ", the translator pastes";
            for (const std::string& f : pasted) {
                text += " \"" + f + "\"";
            }
            differences.push_back(text);
        }
    }
    return differences;
}

}  // namespace msp430_to_8086
