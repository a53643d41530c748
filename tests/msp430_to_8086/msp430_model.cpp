/*
 * Interprets a function's instruction list on simulated registers, flags and memory, so that its
 * effect can be observed without hardware. A run resets the stack pointer and the failure text,
 * then walks the list. Aliases are first rewritten to a base instruction, operands go through one
 * read path and one write path, and the flags are updated in between. Calls either recurse into
 * the function's own subroutine or compute a runtime helper directly, on the same registers and
 * memory. A false result means the run stopped early, with the reason left in `what_`.
 */
#include "msp430_model.h"

#include <map>

using random_functions::Function;
using random_functions::Instruction;
using random_functions::Operand;

namespace {

constexpr int SP = 1, SR = 2, CG = 3;

// An emulated instruction as the two-operand (or one-operand) instruction
// it stands for.
struct Core {
    std::string m;
    Operand src, dst;
    // When false, `src` is only a filler and `run_list` takes its one-operand branch.
    bool two = true;
};

// Rewriting aliases lets their flags come from the base operation. For example, `dec` of 0 becomes
// 0 + 0xFFFE + 1 = 0xFFFF, which leaves the carry clear, a borrow.
Core core(const Instruction& i) {
    Operand zero{Operand::IMM, 0, 0};
    auto k = [](int v) { return Operand{Operand::IMM, 0, v}; };
    const std::string& m = i.mnemonic;
    if (i.operands.size() == 2) {
        return {m, i.operands[0], i.operands[1]};
    }
    // An instruction without operands gets an immediate zero, so the empty vector is not indexed.
    const Operand& d = i.operands.empty() ? zero : i.operands[0];
    if (m == "inv")
        return {"xor", k(-1), d};
    // Adding a value to itself shifts it left and moves the top bit into the carry: 0x8001 +
    // 0x8001 = 0x10002 stores 0x0002 and sets C.
    if (m == "rla")
        return {"add", d, d};
    if (m == "rlc")
        return {"addc", d, d};
    if (m == "inc")
        return {"add", k(1), d};
    if (m == "incd")
        return {"add", k(2), d};
    if (m == "dec")
        return {"sub", k(1), d};
    if (m == "decd")
        return {"sub", k(2), d};
    if (m == "tst")
        return {"cmp", zero, d};
    if (m == "clr")
        return {"mov", zero, d};
    if (m == "adc")
        return {"addc", zero, d};
    if (m == "sbc")
        return {"subc", zero, d};
    return {m, zero, d, false};
}

}  // namespace

// Packs the separate flags into their status register bits; C and N set give 5. Bits other than
// these four read as 0.
uint16_t Msp430Model::status() const {
    return static_cast<uint16_t>((c ? 1 : 0) | (z ? 2 : 0) | (n ? 4 : 0) | (v ? 0x100 : 0));
}

// `step` must be true for just one access per operand, or an autoincrement register would move
// twice. Sums wrap at 16 bits, so 0xFFFF stepped by 2 becomes 1.
uint16_t Msp430Model::address_of(const Operand& op, bool byte, bool step) {
    switch (op.mode) {
        case Operand::ABSOLUTE:
        case Operand::SYMBOLIC:
            return static_cast<uint16_t>(DATA + op.value);
        case Operand::INDEXED:
            return static_cast<uint16_t>(r[op.reg] + op.value);
        case Operand::INDIRECT:
            return r[op.reg];
        case Operand::AUTOINC: {
            uint16_t a = r[op.reg];
            if (step) {
                // SP and PC always step by 2; other registers by the size.
                r[op.reg] = static_cast<uint16_t>(a + (byte && op.reg != SP ? 1 : 2));
            }
            return a;
        }
        default:
            return 0;
    }
}

uint16_t Msp430Model::read(const Operand& op, bool byte, bool step) {
    uint16_t value;
    switch (op.mode) {
        case Operand::REG:
            value = op.reg == CG ? 0 : op.reg == SR ? status() : r[op.reg];
            break;
        case Operand::IMM:
            value = static_cast<uint16_t>(op.value);
            break;
        case Operand::IMM_DATA:
            value = static_cast<uint16_t>(DATA + op.value);
            break;
        case Operand::IMM_SUBROUTINE:
            value = SUBROUTINE;
            break;
        default: {
            uint16_t a = address_of(op, byte, step);
            value = byte ? memory[a] : word(a);
        }
    }
    // The mask also trims registers and immediates: #-1 read as a byte is 0xFF.
    return byte ? value & 0xFF : value;
}

void Msp430Model::write(const Operand& op, bool byte, uint16_t value) {
    if (op.mode == Operand::REG) {
        // A byte result in a register clears its high byte.
        r[op.reg] = byte ? value & 0xFF : value;
        return;
    }
    // Passing no step keeps the write at the address the earlier read of this operand used.
    uint16_t a = address_of(op, byte, false);
    if (byte) {
        memory[a] = static_cast<uint8_t>(value);
    } else {
        set_word(a, value);
    }
}

// The helpers as runtime.S defines them: R12 (and R13) from R12 to R15.
void Msp430Model::helper(const std::string& name) {
    uint16_t a = r[12], b = r[13];
    int32_t sa = static_cast<int16_t>(a), sb = static_cast<int16_t>(b);
    // R13 holds the high word and R12 the low word of a 32-bit argument, and results go back the
    // same way.
    uint32_t wide = static_cast<uint32_t>(r[13]) << 16 | r[12];
    unsigned count = r[14];
    uint32_t result32 = 0;
    bool is32 = false;
    if (name == "__mspabi_mpyi") {
        r[12] = static_cast<uint16_t>(a * b);
    } else if (name == "__mspabi_divu") {
        r[12] = b == 0 ? 0xFFFF : a / b;
    } else if (name == "__mspabi_remu") {
        r[12] = b == 0 ? a : a % b;
    } else if (name == "__mspabi_divi") {
        // Division is done in int, so -32768 / -1 gives 32768 and is stored as 0x8000 without
        // overflow.
        r[12] = static_cast<uint16_t>(sb == 0 ? (sa < 0 ? 1 : -1) : sa / sb);
    } else if (name == "__mspabi_remi") {
        r[12] = static_cast<uint16_t>(sb == 0 ? sa : sa % sb);
    } else if (name == "__mspabi_slll") {
        // C++ leaves a 32-bit shift by 32 or more undefined, so such counts are answered
        // separately.
        result32 = count >= 32 ? 0 : wide << count;
        is32 = true;
    } else if (name == "__mspabi_srll") {
        result32 = count >= 32 ? 0 : wide >> count;
        is32 = true;
    } else if (name == "__mspabi_sral") {
        // Clamping the count to 31 fills the result with copies of the sign bit.
        result32 = static_cast<uint32_t>(static_cast<int32_t>(wide) >> (count >= 32 ? 31 : count));
        is32 = true;
    } else {
        what_ = "no model of " + name;
    }
    if (is32) {
        r[12] = static_cast<uint16_t>(result32);
        r[13] = static_cast<uint16_t>(result32 >> 16);
    }
}

// Registers other than SP, and the flags, keep what the caller set. The body and its subroutine
// draw on one step budget.
bool Msp430Model::run(const Function& f, long steps) {
    what_.clear();
    r[SP] = STACK_TOP;
    return run_list(f.body, f, steps);
}

// Succeeds only on reaching `ret`. Labels belong to one list, so a jump cannot cross between body
// and subroutine, and a jump to an absent label throws from `at`.
bool Msp430Model::run_list(const std::vector<Instruction>& list, const Function& f, long& steps) {
    std::map<std::string, size_t> labels;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].mnemonic == "label") {
            labels[list[i].target] = i;
        }
    }
    for (size_t pc = 0; pc < list.size(); ++pc) {
        // Labels use up steps too, and the limit ends endless loops.
        if (--steps < 0) {
            what_ = "too many steps";
            return false;
        }
        const Instruction& i = list[pc];
        const std::string& m = i.mnemonic;
        if (m == "label") {
            continue;
        }
        if (m == "ret") {
            return true;
        }
        if (m[0] == 'j') {
            // Signed jumps compare N with V: 0x8000 against 1 leaves 0x7FFF with N clear and V
            // set, so `jl` is taken.
            bool go = m == "jmp" || ((m == "jne" || m == "jnz") && !z) ||
                      ((m == "jeq" || m == "jz") && z) || ((m == "jnc" || m == "jlo") && !c) ||
                      ((m == "jc" || m == "jhs") && c) || (m == "jn" && n) ||
                      (m == "jge" && n == v) || (m == "jl" && n != v);
            if (go) {
                // This lands on the label entry, and the loop's increment then moves past it.
                pc = labels.at(i.target);
            }
            continue;
        }
        if (m == "call") {
            // The return address is pushed as on the MSP430; the callee
            // cannot tell its value.
            r[SP] = static_cast<uint16_t>(r[SP] - 2);
            set_word(r[SP], 0xCA11);
            // A call through an operand reads it (and steps @Rn+) first.
            bool through = i.target.empty();
            uint16_t address = through ? read(i.operands[0], false, true) : 0;
            if (through && address != SUBROUTINE) {
                what_ = "a call to an address that is no function";
                return false;
            }
            if (through || i.target == f.name + "_sub") {
                if (!run_list(f.subroutine, f, steps)) {
                    return false;
                }
            } else {
                helper(i.target);
            }
            // Drops the return address; the callee must leave SP where it found it.
            r[SP] = static_cast<uint16_t>(r[SP] + 2);
            // A helper reports an unknown name only through `what_`, so it is checked here.
            if (!what_.empty()) {
                return false;
            }
            continue;
        }
        if (m == "clrc" || m == "setc") {
            c = m == "setc";
            continue;
        }
        if (m == "push") {
            uint16_t value = read(i.operands[0], false, true);  // SP as it was before
            r[SP] = static_cast<uint16_t>(r[SP] - 2);
            set_word(r[SP], value);
            continue;
        }
        if (m == "pop") {
            uint16_t value = word(r[SP]);
            // SP moves before the write, so popping into SP itself keeps the popped value.
            r[SP] = static_cast<uint16_t>(r[SP] + 2);
            write(i.operands[0], false, value);
            continue;
        }
        Core k = core(i);
        bool b = i.byte;
        uint32_t mask = b ? 0xFF : 0xFFFF, sign = b ? 0x80 : 0x8000;
        auto set_zn = [&](uint32_t result) {
            z = (result & mask) == 0;
            n = (result & sign) != 0;
        };
        if (!k.two) {
            uint32_t d = read(k.dst, b, false);
            uint32_t result;
            if (k.m == "rrc" || k.m == "rra") {
                // The old carry must be taken before bit 0 replaces it. A byte `rrc` of 0x01 with
                // C set gives 0x80 and C set again.
                uint32_t top = k.m == "rrc" ? (c ? sign : 0) : d & sign;
                result = d >> 1 | top;
                c = d & 1;
                v = false;
                set_zn(result);
            } else if (k.m == "swpb") {
                result = (d << 8 | d >> 8) & 0xFFFF;
            } else if (k.m == "sxt") {
                result = static_cast<uint16_t>(static_cast<int8_t>(d & 0xFF));
                set_zn(result);
                // Depends on Z just set by `set_zn`, as do the other `c = !z` lines.
                c = !z;
                v = false;
            } else {
                what_ = "no model of " + k.m;
                return false;
            }
            write(k.dst, b, static_cast<uint16_t>(result & mask));
            continue;
        }
        // The source goes first, so a destination address based on the same register sees the
        // stepped value.
        uint32_t s = read(k.src, b, true);
        uint32_t d = k.m == "mov" ? 0 : read(k.dst, b, false);
        uint32_t result = 0;
        bool store = true;
        const std::string& op = k.m;
        if (op == "mov") {
            result = s;
        } else if (op == "add" || op == "addc") {
            result = d + s + (op == "addc" && c ? 1 : 0);
            // The 32-bit sum keeps the bit carried out: as bytes, 0xFF + 0x01 = 0x100 exceeds
            // 0xFF, setting C while 0 is stored.
            c = result > mask;
            v = (~(s ^ d) & (s ^ result) & sign) != 0;
            set_zn(result);
        } else if (op == "sub" || op == "subc" || op == "cmp") {
            // dst + not(src) + 1, or + C for SUBC: C is "no borrow".
            result = d + (~s & mask) + (op == "subc" ? (c ? 1 : 0) : 1);
            c = result > mask;
            v = ((s ^ d) & (d ^ result) & sign) != 0;
            set_zn(result);
            store = op != "cmp";
        } else if (op == "and" || op == "bit") {
            result = d & s;
            set_zn(result);
            c = !z;
            v = false;
            store = op == "and";
        } else if (op == "xor") {
            result = d ^ s;
            set_zn(result);
            c = !z;
            v = (s & d & sign) != 0;  // both operands negative
        } else if (op == "bis") {
            // Like `mov` and `bic`, this leaves the flags alone.
            result = d | s;
        } else if (op == "bic") {
            result = d & ~s;
        } else {
            what_ = "no model of " + op;
            return false;
        }
        if (store) {
            write(k.dst, b, static_cast<uint16_t>(result & mask));
        }
    }
    // Reaching the end without a `ret` counts as a failure.
    what_ = "ran off the end";
    return false;
}
