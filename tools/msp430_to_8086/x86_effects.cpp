/*
 * Describes what an instruction does to the registers and uses that to decide whether a register's
 * value is still needed. Registers are tracked as lanes, one bit for each byte half, so AH can be
 * dead while AL is live. effects() gives the lanes one line reads and writes and how control
 * leaves it; read_later() follows the code from a line along its jumps with those answers.
 * Whatever cannot be followed counts as a read, so doubt keeps code in place.
 */
#include "x86_effects.h"

#include <map>
#include <set>
#include <string>
#include <utility>

namespace msp430_to_8086 {

// Register number n has its low half at bit 2n and its high half at bit 2n+1: number 3 gives 0x40
// and 0x80, and 0xC0 for the word. NONE gives 0, so an absent base or index adds nothing to a
// mask.
Lanes lanes_of(X86 reg, Part part) {
    if (reg == X86::NONE) {
        return 0;
    }
    int n = static_cast<int>(reg);
    Lanes low = static_cast<Lanes>(1u << (2 * n)), high = static_cast<Lanes>(1u << (2 * n + 1));
    return part == Part::WORD ? low | high : part == Part::LOW ? low : high;
}

Lanes address_lanes(const X86Operand& op) {
    return op.kind == X86Operand::MEMORY ? lanes_of(op.base) | lanes_of(op.index) : 0;
}

namespace {

Lanes register_lanes(const X86Operand& op) {
    return op.kind == X86Operand::REGISTER ? lanes_of(op.reg, op.part) : 0;
}

}  // namespace

Effects effects(const X86Line& line) {
    Effects e;
    if (line.kind != X86Line::INSTRUCTION) {
        e.unknown = true;
        return e;
    }
    const std::vector<X86Operand>& ops = line.operands;
    Lanes all = 0;
    // Base and index are read even when the memory operand is the destination: "movw %ax, 2(%bx)"
    // reads BX. Registers named as values are gathered in `all`, and the opcode decides below
    // whether they are read, written or both.
    for (const X86Operand& op : ops) {
        e.reads |= address_lanes(op);
        all |= register_lanes(op);
    }
    Lanes last = ops.empty() ? 0 : register_lanes(ops.back());
    Lanes sp = lanes_of(X86::SP);
    switch (line.opcode) {
        case Opcode::MOV:
        case Opcode::LEA:
            e.reads |= line.opcode == Opcode::MOV && !ops.empty() ? register_lanes(ops[0]) : 0;
            e.writes |= last;
            break;
        // These read their destination as well as write it, so even "xorw %ax, %ax" counts as
        // reading AX.
        case Opcode::ADD:
        case Opcode::ADC:
        case Opcode::SUB:
        case Opcode::SBB:
        case Opcode::AND:
        case Opcode::OR:
        case Opcode::XOR:
        case Opcode::NOT:
        case Opcode::NEG:
        case Opcode::INC:
        case Opcode::DEC:
        case Opcode::SAR:
        case Opcode::SHR:
        case Opcode::SHL:
        case Opcode::RCR:
        case Opcode::RCL:
            e.reads |= all;
            e.writes |= last;
            break;
        case Opcode::CMP:
        case Opcode::TEST:
        case Opcode::OUT:
            e.reads |= all;
            break;
        case Opcode::IN:
            e.reads |= ops.empty() ? 0 : register_lanes(ops[0]);
            e.writes |= last;
            break;
        case Opcode::XCHG:
            e.reads |= all;
            e.writes |= all;
            break;
        case Opcode::PUSH:
            e.reads |= all | sp;
            e.writes |= sp;
            break;
        case Opcode::POP:
            e.reads |= sp;
            e.writes |= all | sp;
            break;
        case Opcode::PUSHF:
        case Opcode::POPF:
            e.reads |= sp;
            e.writes |= sp;
            break;
        case Opcode::CBW:
            e.reads |= lanes_of(X86::AX, Part::LOW);
            e.writes |= lanes_of(X86::AX);
            break;
        case Opcode::CALL:
            // The translation's own call of the status word's routine inside
            // an expansion writes BX and keeps every other register (runtime.S):
            // BP holds SP across it, and the code after it may read BP so.
            if (!ops.empty() && ops[0].kind == X86Operand::TARGET &&
                ops[0].value == STATUS_WORD_ROUTINE) {
                e.reads |= sp;
                e.writes |= lanes_of(X86::BX);
                break;
            }
            // Any other callee may read any register (the runtime's 64-bit
            // helpers take R8 to R11) and changes the caller-saved ones.
            e.unknown = true;
            e.writes |=
                lanes_of(X86::AX) | lanes_of(X86::BX) | lanes_of(X86::DX) | lanes_of(X86::BP);
            break;
        case Opcode::JMP:
            e.ends_flow = true;
            // A jump through a register or a memory word has no label to follow, so it is left
            // unknown.
            e.branches = !ops.empty() && ops[0].kind == X86Operand::TARGET;
            e.unknown = !e.branches;
            break;
        case Opcode::JE:
        case Opcode::JNE:
        case Opcode::JZ:
        case Opcode::JNZ:
        case Opcode::JS:
        case Opcode::JNS:
        case Opcode::JGE:
        case Opcode::JL:
        case Opcode::JC:
        case Opcode::JNC:
            e.branches = true;
            break;
        case Opcode::RET:
        case Opcode::IRET:
            e.ends_flow = true;
            // The caller may read any register after the return, so no lane can be taken as dead
            // here.
            e.unknown = true;
            break;
        case Opcode::CLC:
        case Opcode::STC:
        case Opcode::CMC:
        case Opcode::NOP:
        case Opcode::CLI:
        case Opcode::STI:
            break;
        case Opcode::FWAIT:
        case Opcode::FNINIT:
        case Opcode::FNSAVE:
        case Opcode::FRSTOR:
        case Opcode::FILDS:
        case Opcode::FLDS:
        case Opcode::FSTPS:
        case Opcode::FMULS:
        case Opcode::FDIVS:
        case Opcode::FSUBS:
        case Opcode::FCOMPS:
        case Opcode::FNSTSW:
            // The coprocessor's: only its operand's address is read here
            // (above); what it stores goes to a variable of the program,
            // never to a memory home.
            break;
    }
    return e;
}

// Walks each way the code can take from the line after `at`, dropping lanes from `wanted` as they
// are overwritten. Take AH after "movb $0, %ah; jz L; movw %dx, %ax": the way to L is put aside,
// the movw overwrites AH and ends the first way, and L is then walked. If L starts with "movb %al,
// %ah", AH is overwritten there too and the answer is false.
bool read_later(const std::vector<X86Line>& code, size_t at, Lanes lanes, bool into_calls) {
    std::map<std::string, size_t> labels;
    for (size_t i = 0; i < code.size(); ++i) {
        if (code[i].kind == X86Line::LABEL) {
            labels.emplace(code[i].text, i);
        }
    }
    std::vector<std::pair<size_t, Lanes>> ways = {{at + 1, lanes}};
    // Keyed by place and lanes together, since a line seen for AH alone has not been answered for
    // all of AX. It also ends the walk round a loop.
    std::set<std::pair<size_t, Lanes>> seen;
    // A bound on the walk; past it the lanes count as read.
    for (int steps = 0; !ways.empty(); ++steps) {
        auto [i, wanted] = ways.back();
        ways.pop_back();
        for (; wanted != 0; ++i, ++steps) {
            // Running off the end of the list counts as a read, as what follows there is not
            // known.
            if (steps > 4000 || i >= code.size()) {
                return true;
            }
            if (!seen.insert({i, wanted}).second) {
                break;  // this way was looked at before
            }
            const X86Line& line = code[i];
            if (line.kind == X86Line::LABEL) {
                continue;
            }
            Effects e = effects(line);
            if (into_calls && line.is(Opcode::CALL, 1) &&
                line.operands[0].kind == X86Operand::TARGET && !line.operands[0].indirect) {
                // The called function's own way; what follows the call is
                // reached only through its return, which counts as a read.
                auto it = labels.find(line.operands[0].value);
                if (it == labels.end()) {
                    return true;
                }
                ways.push_back({it->second, wanted});
                break;
            }
            // Reads are tested before writes are taken off: "notb %ah" overwrites AH but needs its
            // old value first.
            if (e.unknown || (e.reads & wanted)) {
                return true;
            }
            wanted &= static_cast<Lanes>(~e.writes);
            if (e.branches) {
                auto it = labels.find(line.operands[0].value);
                if (it == labels.end()) {
                    return true;
                }
                // The target waits in `ways` while this loop goes on with the fall-through; after
                // a JMP the test below ends this way instead.
                ways.push_back({it->second, wanted});
            }
            if (e.ends_flow) {
                break;
            }
        }
    }
    return false;
}

}  // namespace msp430_to_8086
