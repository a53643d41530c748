/*
 * Shortens the translated code in three separate passes, each taking a list of lines and returning
 * a new one. forward_copies walks forward once, carrying in Known which registers and memory homes
 * hold the same word, and replaces or drops reads. The other two look ahead from a store or a
 * cleared byte to the next use. All three rest on effects() for what a line reads and writes, and
 * the lines they drop are MOVs, which leave the flags alone.
 */
#include "x86_copies.h"

#include <map>
#include <string>

#include "x86_effects.h"

namespace msp430_to_8086 {
namespace {

// A word of the data segment that holds an MSP430 register (runtime.S):
// no pointer of the program points there, so only a line naming it changes it.
bool is_home(const X86Operand& op) {
    // The digits start at index 10, after "__msp430_r". A byte form such as "__msp430_r7+1" fails
    // the digit test, though names_home counts it.
    return op.kind == X86Operand::MEMORY && op.base == X86::NONE && !op.ds_override &&
           op.value.rfind("__msp430_r", 0) == 0 &&
           op.value.find_first_not_of("0123456789", 10) == std::string::npos;
}

// Whether the operand names the home `name` or a byte of it.
bool names_home(const X86Operand& op, const std::string& name) {
    // Asking for the '+' keeps "__msp430_r1" from matching "__msp430_r12".
    return op.kind == X86Operand::MEMORY && op.base == X86::NONE &&
           (op.value == name || op.value.rfind(name + "+", 0) == 0);
}

// The operand a line writes in memory, if any.
const X86Operand* written_memory(const X86Line& line) {
    const std::vector<X86Operand>& ops = line.operands;
    if (ops.empty()) {
        return nullptr;
    }
    // AT&T order puts the destination last, so outside the listed opcodes the last operand is
    // taken as the one written. An instruction such as FLDS, which merely reads its memory
    // operand, counts as a write too; that can only make the callers forget more.
    switch (line.opcode) {
        case Opcode::CMP:
        case Opcode::TEST:
        case Opcode::PUSH:
        case Opcode::CALL:
        case Opcode::JMP:
        case Opcode::LEA:
            return nullptr;
        case Opcode::XCHG:
            return ops[0].is_memory() ? &ops[0] : ops.back().is_memory() ? &ops.back() : nullptr;
        default:
            return ops.back().is_memory() ? &ops.back() : nullptr;
    }
}

// LEA is left out because it takes the address of its operand, and XCHG because it writes its
// first operand too; a register could not stand in for the home in either.
bool reads_source(Opcode o) {
    switch (o) {
        case Opcode::MOV:
        case Opcode::ADD:
        case Opcode::ADC:
        case Opcode::SUB:
        case Opcode::SBB:
        case Opcode::AND:
        case Opcode::OR:
        case Opcode::XOR:
        case Opcode::CMP:
        case Opcode::TEST:
            return true;
        default:
            return false;
    }
}

struct Known {
    // BX's and BP's copy of a word register or a memory home, if known.
    X86Operand bx, bp;
    bool bx_known = false, bp_known = false;
    std::map<std::string, X86> home_in;  // memory home -> a register holding it

    void forget() { *this = Known{}; }

    // A fact ends when its holder or its source is written, even in one byte: "movb $0, %bh" ends
    // what BX is known to hold. This has to run before the line's own fact is entered, since "movw
    // %ax, %bx" writes BX and would wipe it.
    void changed_by(const X86Line& line, const Effects& e) {
        auto lost = [&](const X86Operand& source, X86 holder) {
            if (e.writes & lanes_of(holder)) {
                return true;
            }
            if (source.is_register()) {
                return (e.writes & lanes_of(source.reg)) != 0;
            }
            const X86Operand* m = written_memory(line);
            return m && names_home(*m, source.value);
        };
        bx_known = bx_known && !lost(bx, X86::BX);
        bp_known = bp_known && !lost(bp, X86::BP);
        const X86Operand* m = written_memory(line);
        for (auto it = home_in.begin(); it != home_in.end();) {
            bool gone = (e.writes & lanes_of(it->second)) || (m && names_home(*m, it->first));
            it = gone ? home_in.erase(it) : std::next(it);
        }
    }
};

}  // namespace

std::vector<X86Line> forward_copies(const std::vector<X86Line>& code, bool compares) {
    std::vector<X86Line> out;
    Known k;
    for (X86Line line : code) {
        if (line.kind != X86Line::INSTRUCTION) {
            k.forget();
            out.push_back(line);
            continue;
        }
        bool word_move = line.is(Opcode::MOV, Width::WORD, 2);
        if (word_move && line.to().is_word_register(X86::BX) && k.bx_known && k.bx == line.from()) {
            continue;
        }
        if (word_move && line.to().is_word_register(X86::BP) && k.bp_known && k.bp == line.from()) {
            continue;
        }
        // After "movw %ax, __msp430_r7", the line "addw __msp430_r7, %dx" becomes "addw %ax, %dx",
        // and a move of the home back into %ax is dropped.
        if (line.width == Width::WORD && line.operands.size() == 2 && reads_source(line.opcode) &&
            is_home(line.from()) && line.to().kind != X86Operand::IMMEDIATE) {
            auto it = k.home_in.find(line.from().value);
            if (it != k.home_in.end()) {
                if (word_move && line.to().is_word_register(it->second)) {
                    continue;
                }
                line.operands[0] = reg_operand(it->second);
            }
        }
        // A word compare with a memory home that a register holds compares
        // the register (CMP and TEST write neither operand).
        if (compares &&
            (line.is(Opcode::CMP, Width::WORD, 2) || line.is(Opcode::TEST, Width::WORD, 2)) &&
            is_home(line.to()) && !line.from().is_memory()) {
            auto it = k.home_in.find(line.to().value);
            if (it != k.home_in.end()) {
                line.operands[1] = reg_operand(it->second);
            }
        }
        Effects e = effects(line);
        // A conditional jump passes this test, so what is known carries on to the line after it;
        // the place it jumps to has a label, which forgets. CALL is named because effects() leaves
        // `unknown` unset for the status word's routine.
        if (e.unknown || e.ends_flow || line.opcode == Opcode::CALL) {
            k.forget();
            out.push_back(line);
            continue;
        }
        k.changed_by(line, e);
        if (word_move) {
            const X86Operand& from = line.from();
            const X86Operand& to = line.to();
            // Other memory is not accepted as a source, since a store through a pointer could
            // change it without naming it.
            bool source = (from.is_register() && from.part == Part::WORD) || is_home(from);
            if (source && to.is_word_register(X86::BX) && !from.is_word_register(X86::BX)) {
                k.bx = from;
                k.bx_known = true;
            }
            if (source && to.is_word_register(X86::BP) && !from.is_word_register(X86::BP)) {
                k.bp = from;
                k.bp_known = true;
            }
            if (from.is_register() && from.part == Part::WORD && is_home(to)) {
                k.home_in[to.value] = from.reg;
            } else if (is_home(from) && to.is_register() && to.part == Part::WORD) {
                k.home_in.emplace(from.value, to.reg);
            }
        }
        out.push_back(line);
    }
    return out;
}

std::vector<X86Line> drop_dead_home_stores(const std::vector<X86Line>& code) {
    std::vector<X86Line> out;
    for (size_t i = 0; i < code.size(); ++i) {
        const X86Line& line = code[i];
        bool dead = false;
        if (line.is(Opcode::MOV, Width::WORD, 2) && is_home(line.to())) {
            const std::string& name = line.to().value;
            // The first line that names the home, byte forms included, decides. The scan reads
            // `code` and not `out`, so of three plain stores in a row the first falls to the
            // second and the second to the third. A conditional jump ends it, because the way it
            // takes may read the home.
            for (size_t j = i + 1; j < code.size(); ++j) {
                const X86Line& next = code[j];
                if (next.kind != X86Line::INSTRUCTION) {
                    break;
                }
                Effects e = effects(next);
                if (e.unknown || e.ends_flow || e.branches || next.opcode == Opcode::CALL) {
                    break;
                }
                bool names = false;
                for (const X86Operand& op : next.operands) {
                    names = names || names_home(op, name);
                }
                if (!names) {
                    continue;
                }
                // Overwritten whole, and not read first.
                dead = next.is(Opcode::MOV, Width::WORD, 2) && next.to() == line.to() &&
                       !names_home(next.from(), name);
                break;
            }
        }
        if (!dead) {
            out.push_back(line);
        }
    }
    return out;
}

std::vector<X86Line> drop_unread_high_bytes(const std::vector<X86Line>& code, bool into_calls) {
    std::vector<X86Line> current = code;
    for (size_t i = 0; i < current.size(); ++i) {
        const X86Line& line = current[i];
        if (line.is(Opcode::MOV, Width::BYTE, 2) && line.from().is_immediate("0") &&
            line.to().is_register() && line.to().part == Part::HIGH &&
            !read_later(current, i, lanes_of(line.to().reg, Part::HIGH), into_calls)) {
            // Left out of what later lines see, too: the walk reads `current`.
            current.erase(current.begin() + static_cast<long>(i));
            // The next line has moved up into place i and must be looked at as well. For i = 0 the
            // index wraps to the largest size_t, and the loop's ++i brings it back to 0.
            --i;
            continue;
        }
    }
    return current;
}

}  // namespace msp430_to_8086
