#include "x86_peephole.h"

#include <optional>
#include <string>

#include "x86_effects.h"

namespace msp430_to_8086 {

namespace {

bool is_move(const X86Line& l) {
    return l.is(Opcode::MOV, 2);
}

X86Operand bx() {
    return reg_operand(X86::BX);
}

}  // namespace

namespace {

// Whether BP may be changed after `at`: no line reads it before one writes
// it. BP is the translation's own scratch register, set from SP before each
// expansion that addresses the stack through it, and held across no call,

// The value of an immediate written as a decimal number below 65536, as the
// translation writes its numbers; none for a symbol or an expression.
std::optional<uint16_t> immediate_number(const X86Operand& op) {
    if (op.kind != X86Operand::IMMEDIATE || op.value.empty() || op.value.size() > 5 ||
        op.value.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const unsigned long n = std::stoul(op.value);
    return n <= 0xFFFF ? std::optional<uint16_t>(static_cast<uint16_t>(n)) : std::nullopt;
}

// jump, label or return, so the walk stops at those.
bool bp_free_after(const std::vector<X86Line>& code, size_t at) {
    const Lanes bp = lanes_of(X86::BP);
    for (size_t i = at + 1; i < code.size(); ++i) {
        Effects e = effects(code[i]);
        if (e.reads & bp) {
            return false;
        }
        if ((e.writes & bp) || e.unknown || e.ends_flow || e.branches) {
            return true;
        }
    }
    return true;
}

// Runs of at least two MOV $0 to memory that `zero_store` accepts, with the
// lines that `passes` lets stand among them, store `zero` instead, loaded
// with 0 once.
template <typename ZeroStore, typename Passes>
std::vector<X86Line> zero_stores_through(const std::vector<X86Line>& code, X86 zero,
                                         ZeroStore zero_store, Passes passes) {
    std::vector<X86Line> out;
    for (size_t i = 0; i < code.size();) {
        size_t end = i;
        int stores = 0;
        while (end < code.size() && (zero_store(code[end]) || passes(code[end]))) {
            stores += zero_store(code[end]) ? 1 : 0;
            ++end;
        }
        if (stores < 2) {
            out.push_back(code[i]);
            ++i;
            continue;
        }
        size_t first = i;
        while (!zero_store(code[first])) {
            ++first;
        }
        X86Operand z = reg_operand(zero);
        out.push_back(code[first].flags_free
                          ? instruction(Opcode::XOR, Width::WORD, {z, z})
                          : instruction(Opcode::MOV, Width::WORD, {immediate("0"), z}));
        for (; i < end; ++i) {
            const X86Line& l = code[i];
            if (!zero_store(l)) {
                out.push_back(l);
            } else {
                X86Operand from = reg_operand(zero, l.width == Width::WORD ? Part::WORD : Part::LOW);
                out.push_back(instruction(Opcode::MOV, l.width, {from, l.to()}));
            }
        }
    }
    return out;
}

}  // namespace

// Clearing a structure on the stack is a run of MOV $0 to memory, 5 or 6
// bytes each; with BX loaded with 0 first (MOV keeps the flags) each is 2
// bytes shorter. BX is only ever live inside one instruction's expansion,
// and no expansion stores an immediate between loading BX and using it.
// Where no later instruction reads the flags (the translation marks such
// stores flags_free), BX is cleared by the shorter XOR.
std::vector<X86Line> zero_stores_through_bx(const std::vector<X86Line>& code) {
    return zero_stores_through(
        code, X86::BX,
        [](const X86Line& l) {
            return is_move(l) && l.from().is_immediate("0") && l.to().is_memory() &&
                   !l.to().uses(X86::BX);
        },
        [](const X86Line& l) {
            return l.is(Opcode::MOV, Width::WORD, 2) && l.from().is_word_register(X86::SP) &&
                   l.to().is_word_register(X86::BP);
        });
}

// A structure reached through BX (a pointer argument) is cleared the same
// way through BP, word stores only (BP has no byte halves), where nothing
// reads BP after the run. Once the copies are dropped, the stores follow
// one another with no reload of BX between them.
std::vector<X86Line> zero_stores_through_bp(const std::vector<X86Line>& code) {
    auto word_through_bx = [](const X86Line& l) {
        return l.is(Opcode::MOV, Width::WORD, 2) && l.from().is_immediate("0") &&
               l.to().is_memory() && l.to().uses(X86::BX) && !l.to().uses(X86::BP);
    };
    std::vector<X86Line> out;
    for (size_t i = 0; i < code.size();) {
        size_t end = i;
        while (end < code.size() && word_through_bx(code[end])) {
            ++end;
        }
        if (end - i < 2 || !bp_free_after(code, end - 1)) {
            out.push_back(code[i]);
            ++i;
            continue;
        }
        std::vector<X86Line> run(code.begin() + static_cast<long>(i),
                                 code.begin() + static_cast<long>(end));
        for (X86Line& l :
             zero_stores_through(run, X86::BP, word_through_bx, [](const X86Line&) { return false; })) {
            out.push_back(l);
        }
        i = end;
    }
    return out;
}

// Each rule is for a pattern that the one-instruction-at-a-time expansion
// leaves behind. All of them remove or shorten MOVs, which keep the flags;
// BX is scratch between expansions, so its high byte may change where BL
// alone was meant.
std::vector<X86Line> peephole(const std::vector<X86Line>& code, const PeepholeRules& rules) {
    std::vector<X86Line> out;
    for (X86Line line : code) {
        bool word = line.is(Opcode::MOV, Width::WORD, 2),
             byte = line.is(Opcode::MOV, Width::BYTE, 2);
        // A register moved to itself (a zero-extension's byte move of AL to
        // AL, say).
        if ((word || byte) && line.from() == line.to() && line.from().is_register()) {
            continue;
        }
        if ((word || byte) && !out.empty()) {
            const X86Operand& from = line.from();
            const X86Operand& to = line.to();
            const X86Line& prev = out.back();
            bool same_size = prev.is(Opcode::MOV, line.width, 2);
            // A load of what was just stored from the same register.
            if (same_size && prev.from() == to && prev.to() == from && to.is_register()) {
                continue;
            }
            if (byte && to.is_register(X86::BX, Part::LOW) &&
                prev.is(Opcode::MOV, Width::WORD, 2) && prev.from().is_word_register(X86::BX) &&
                prev.to() == from) {
                continue;
            }
            // A load into another register of what was just stored: copy the
            // stored register instead.
            if (from.is_memory() && to.is_register() && same_size && prev.to() == from &&
                prev.from().is_register()) {
                out.push_back(instruction(Opcode::MOV, line.width, {prev.from(), to}));
                continue;
            }
            // A byte of BL stored into a word of memory and its high byte
            // cleared: one word store of BX with BH cleared first.
            if (byte && from.is_immediate("0") && to.is_memory() && to.base == X86::NONE &&
                prev.is(Opcode::MOV, Width::BYTE, 2) &&
                prev.from().is_register(X86::BX, Part::LOW) && prev.to().is_memory() &&
                byte_above(prev.to()) == to) {
                X86Operand word_to = prev.to();
                out.back() = instruction(Opcode::MOV, Width::BYTE,
                                         {immediate("0"), reg_operand(X86::BX, Part::HIGH)});
                out.push_back(instruction(Opcode::MOV, Width::WORD, {bx(), word_to}));
                continue;
            }
            // A byte of SI, DI or BP zero-extended into AX, CX or DX goes
            // through BL; the whole word can go straight across.
            if (byte && from.is_immediate("0") && to.is_register() && to.part == Part::HIGH &&
                to.reg != X86::BX && out.size() >= 2) {
                const X86Line& copy = out[out.size() - 2];
                if (prev.is(Opcode::MOV, Width::BYTE, 2) &&
                    prev.from().is_register(X86::BX, Part::LOW) &&
                    prev.to().is_register(to.reg, Part::LOW) &&
                    copy.is(Opcode::MOV, Width::WORD, 2) && copy.to().is_word_register(X86::BX) &&
                    (copy.from().is_word_register(X86::SI) ||
                     copy.from().is_word_register(X86::DI) ||
                     copy.from().is_word_register(X86::BP))) {
                    X86Operand source = copy.from();
                    out.pop_back();
                    out.back() =
                        instruction(Opcode::MOV, Width::WORD, {source, reg_operand(to.reg)});
                    out.push_back(line);
                    continue;
                }
            }
        }
        // A byte loaded into the low half, the high half cleared and the
        // halves swapped: the byte straight into the high half.
        if (rules.byte_swap && line.is(Opcode::XCHG, Width::BYTE, 2) && line.from().is_register() &&
            line.to().is_register() && line.from().reg == line.to().reg &&
            line.from().part != line.to().part && out.size() >= 2) {
            X86 r = line.from().reg;
            X86Line& clear = out.back();
            X86Line& load = out[out.size() - 2];
            if (clear.is(Opcode::MOV, Width::BYTE, 2) && clear.from().is_immediate("0") &&
                clear.to().is_register(r, Part::HIGH) && load.is(Opcode::MOV, Width::BYTE, 2) &&
                load.to().is_register(r, Part::LOW)) {
                load.operands[1] = reg_operand(r, Part::HIGH);
                clear.operands[1] = reg_operand(r, Part::LOW);
                continue;
            }
        }
        // "movb $0, %ah; orw $0x0900, %ax", where nothing reads the OR's
        // flags, is "movb $9, %ah": AH was 0, and the low byte ORs nothing
        // into AL (a BIS of a service number into R12's high byte).
        if (rules.high_byte_ors && line.flags_free && line.is(Opcode::OR, Width::WORD, 2) &&
            line.to().is_register() && line.to().part == Part::WORD &&
            has_byte_halves(line.to().reg) && !out.empty()) {
            const std::optional<uint16_t> value = immediate_number(line.from());
            X86Line& clear = out.back();
            if (value && (*value & 0xFF) == 0 && clear.is(Opcode::MOV, Width::BYTE, 2) &&
                clear.from().is_immediate("0") &&
                clear.to().is_register(line.to().reg, Part::HIGH)) {
                clear.operands[0] = immediate(std::to_string(*value >> 8));
                continue;
            }
        }
        // A compare of a register with 0 sets the flags the translation
        // reads (CF and OF clear, ZF and SF of the value) as TEST of the
        // register with itself does, a byte shorter.
        if (line.is(Opcode::CMP, 2) && line.from().is_immediate("0") && line.to().is_register()) {
            line = instruction(Opcode::TEST, line.width, {line.to(), line.to()});
        }
        if (line.is(Opcode::RET, 0)) {
            // A call right before the return: jump instead, and the callee
            // returns to our caller.
            if (!out.empty() && out.back().is(Opcode::CALL, 1)) {
                out.back().opcode = Opcode::JMP;
                continue;
            }
            // The same where labels come between: the other ways to them
            // keep the return.
            size_t k = out.size();
            while (k > 0 && out[k - 1].kind == X86Line::LABEL) {
                --k;
            }
            if (rules.jumps_past_labels && k > 0 && k < out.size() &&
                out[k - 1].is(Opcode::CALL, 1)) {
                out[k - 1].opcode = Opcode::JMP;
            }
            // The pops that restore R4 to R10, as the prologue pushed them,
            // and the return: the runtime has that end once, with an entry
            // for each first register.
            static const X86Operand CHAIN[] = {absolute("__msp430_r4"), absolute("__msp430_r5"),
                                               absolute("__msp430_r6"), absolute("__msp430_r7"),
                                               reg_operand(X86::DI),    reg_operand(X86::SI),
                                               reg_operand(X86::CX)};
            static const char* const ENTRIES[] = {"r4", "r5", "r6", "r7", "r8"};
            size_t pops = 0;
            while (pops < 7 && out.size() > pops &&
                   out[out.size() - 1 - pops].is(Opcode::POP, Width::WORD, 1) &&
                   out[out.size() - 1 - pops].from() == CHAIN[6 - pops]) {
                ++pops;
            }
            if (pops >= 3) {
                out.resize(out.size() - pops);
                X86Operand target;
                target.kind = X86Operand::TARGET;
                target.value = std::string("__msp430_return_") + ENTRIES[7 - pops];
                out.push_back(instruction(Opcode::JMP, Width::NONE, {target}));
                continue;
            }
        }
        out.push_back(line);
    }
    return out;
}

}  // namespace msp430_to_8086
