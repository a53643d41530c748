/*
 * Makes random MSP430 functions from a seed and an index and writes them out as assembly text.
 * generate() has a Generator append instructions to a Function: a fixed prologue, a random block
 * in which branches and loops nest, an epilogue, and a subroutine if the body calls one. text()
 * prints that structure for the translator, while the model runs the structure itself. The
 * generator tracks known flags, pointers and the loop counter to keep addresses and undefined
 * values out of the results. Adding, removing or reordering a draw changes the function a kept
 * case regenerates from its seed and index.
 */
#include "random_functions.h"

#include <random>
#include <set>

namespace random_functions {
namespace {

// mt19937 is the same sequence everywhere; the distributions of <random>
// are not, so numbers are taken from it by remainder.
class Random {
  public:
    explicit Random(uint32_t seed) : engine_(seed) {}
    // Takes the remainder, so the result is 0 to n - 1 and n must be above zero.
    int below(int n) { return static_cast<int>(engine_() % static_cast<uint32_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }
    template <typename T, size_t N>
    T pick(const T (&list)[N]) {
        return list[below(static_cast<int>(N))];
    }

  private:
    std::mt19937 engine_;
};

// Registers that results may land in. R1 (stack), R2 (status), R3 (reads as zero) and the pointers
// R8, R9 and R15 are left out; R10 doubles as the loop counter.
const int DATA_REGISTERS[] = {12, 13, 11, 14, 4, 5, 6, 7, 10};
const int WORD_POINTERS[] = {9, 15};
const int BYTE_POINTERS[] = {8, 9, 15};  // R8 alone moves by 1
// Conditional jumps only; jhs and jlo are other spellings of jc and jnc, so the carry is tested
// more often than the rest.
const char* const JUMPS[] = {"jne", "jeq", "jnc", "jc", "jn", "jge", "jl", "jhs", "jlo"};
const char* const HELPERS[] = {"__mspabi_mpyi", "__mspabi_divu", "__mspabi_remu", "__mspabi_divi",
                               "__mspabi_remi", "__mspabi_slll", "__mspabi_srll", "__mspabi_sral"};

Operand reg(int r) {
    return {Operand::REG, r, 0};
}
Operand imm(int v) {
    return {Operand::IMM, 0, v};
}

// Builds one function. make() is meant to be called once, as it appends to f_, and out_ points
// into f_, so a copied Generator would still write to the first one.
class Generator {
  public:
    // The product wraps at 32 bits; for one seed, each index gives a different engine seed, so a
    // function can be made again without making those before it.
    Generator(uint32_t seed, uint32_t index) : rnd_(seed * 2654435761u ^ index) {
        f_.name = "f" + std::to_string(index);
    }

    Function make() {
        out_ = &f_.body;
        // The pointers start above the 64 bytes that memory() addresses directly, at data+96,
        // data+160 and data+128.
        emit("mov", false, {{Operand::IMM_DATA, 0, 96}, reg(9)});
        emit("mov", false, {{Operand::IMM_DATA, 0, 160}, reg(15)});
        emit("mov", false, {{Operand::IMM_DATA, 0, 128}, reg(8)});
        // A frame of two words, filled from R12 and R13 so that reads of 0(r1) to 3(r1) find
        // defined values.
        emit("sub", false, {imm(4), reg(1)});
        emit("mov", false, {reg(12), {Operand::INDEXED, 1, 0}});
        emit("mov", false, {reg(13), {Operand::INDEXED, 1, 2}});
        flags_ = false;
        block(0, 6 + rnd_.below(16));
        // The frame is gone after the return, and the test compares only registers and data, so
        // its two words are copied to data+240 and data+242.
        emit("mov", false, {{Operand::INDEXED, 1, 0}, {Operand::ABSOLUTE, 0, 240}});
        emit("mov", false, {{Operand::INDEXED, 1, 2}, {Operand::ABSOLUTE, 0, 242}});
        emit("add", false, {imm(4), reg(1)});
        // data lies at different addresses in the model and the translation, so each pointer is
        // turned into an offset that can be compared: R9 ends as 96 if it did not move, 98 after
        // one word read through @r9+.
        for (int p : {9, 15, 8}) {
            emit("sub", false, {{Operand::IMM_DATA, 0, 0}, reg(p)});
        }
        emit("ret", false, {});
        // Made last, because only the finished body tells whether it is called. The flags count as
        // unknown on entry, since the calls come from places with different flags.
        if (wants_subroutine_) {
            out_ = &f_.subroutine;
            flags_ = false;
            in_subroutine_ = true;
            in_loop_ = true;  // it may be called in a loop: R10 is left alone
            for (int i = 2 + rnd_.below(4); i > 0; --i) {
                rnd_.chance(60) ? two_operand() : one_operand();
            }
            emit("ret", false, {});
        }
        return f_;
    }

  private:
    void emit(const std::string& m, bool byte, std::vector<Operand> ops,
              const std::string& target = "") {
        out_->push_back({m, byte, std::move(ops), target});
    }

    // The label carries the function's name because many functions are joined into one program.
    std::string new_label() { return ".L" + f_.name + "_" + std::to_string(labels_++); }

    // Draws again while R10 is counting a loop; an instruction writing to it could change the
    // number of passes or keep the loop from ending.
    int data_register() {
        int r;
        do {
            r = rnd_.pick(DATA_REGISTERS);
        } while (r == 10 && in_loop_);
        return r;
    }

    // A random memory operand. Direct offsets are 0 to 63 for bytes and even, 0 to 62, for words,
    // because an MSP430 word access needs an even address.
    Operand memory(bool byte, bool for_source) {
        int offset = rnd_.below(32) * 2 + (byte ? rnd_.below(2) : 0);
        if (in_subroutine_) {
            // No pointer: it is called through R15 and through a word at R9,
            // which hold its address, different in the model and the
            // translation; and its 0(r1) is the return address.
            return {rnd_.chance(50) ? Operand::ABSOLUTE : Operand::SYMBOLIC, 0, offset};
        }
        // @Rn and @Rn+ exist only as source modes on the MSP430, so a destination draws from the
        // first four cases.
        switch (rnd_.below(for_source ? 6 : 4)) {
            case 0:
                return {Operand::ABSOLUTE, 0, offset};
            case 1:
                return {Operand::SYMBOLIC, 0, offset};
            case 2: {
                int p = byte ? rnd_.pick(BYTE_POINTERS) : rnd_.pick(WORD_POINTERS);
                // Both forms reach from -8 to 8, the word form in even steps: a draw of 0 gives -8
                // and a draw of 8 gives 8.
                int x = byte ? rnd_.below(17) - 8 : (rnd_.below(9) - 4) * 2;
                return {Operand::INDEXED, p, x};
            }
            case 3:
                // Stays within four bytes from the stack pointer: the frame itself or, between a
                // push and its pop, the pushed word and the frame's first word.
                return {Operand::INDEXED, 1, byte ? rnd_.below(4) : rnd_.below(2) * 2};
            case 4:
                return {Operand::INDIRECT,
                        byte ? rnd_.pick(BYTE_POINTERS) : rnd_.pick(WORD_POINTERS), 0};
            default:
                // A byte read steps the pointer by 1, which would leave a word pointer odd, so
                // here bytes step R8 and words step R9 or R15.
                return {Operand::AUTOINC, byte ? 8 : rnd_.pick(WORD_POINTERS), 0};
        }
    }

    // Of ten draws, four give a register, one an immediate, one R3, which reads as zero, and four
    // a memory operand.
    Operand source(bool byte) {
        int k = rnd_.below(10);
        if (k < 4) {
            return reg(data_register());
        }
        if (k == 4) {
            static const int CONSTANTS[] = {0, 1, 2, 4, 8, -1};
            return imm(rnd_.chance(50) ? rnd_.pick(CONSTANTS)
                                       : static_cast<int16_t>(rnd_.below(65536)));
        }
        if (k == 5) {
            return reg(3);
        }
        return memory(byte, true);
    }

    Operand destination(bool byte) {
        return rnd_.chance(60) ? reg(data_register()) : memory(byte, false);
    }

    void use(const char* kind) { kinds_.insert(kind); }

    void two_operand() {
        static const char* const ALL[] = {"mov", "add", "addc", "sub", "subc", "cmp",
                                          "bit", "and", "bis",  "bic", "xor"};
        std::string m = rnd_.pick(ALL);
        // These two add the carry in, so without known flags they become their plain forms.
        if (!flags_ && (m == "addc" || m == "subc")) {
            m = m == "addc" ? "add" : "sub";
        }
        bool byte = rnd_.chance(30);
        Operand s = source(byte), d = destination(byte);
        // In a pair such as @r9+ and 2(r9) the destination address depends on whether the step
        // comes first, so the destination becomes a register.
        if (s.mode == Operand::AUTOINC && d.reg == s.reg && d.mode == Operand::INDEXED) {
            d = reg(data_register());
        }
        // The test for a memory source relies on Operand declaring its memory modes from ABSOLUTE
        // onwards.
        if (m == "xor" && ((s.mode == Operand::REG && d.mode == Operand::REG && s.reg == d.reg) ||
                           (s.mode >= Operand::ABSOLUTE && d.mode != Operand::REG))) {
            // The translation refuses an XOR whose V is read from these.
            d = reg(data_register());
            // The new register may be the source again: xor r12, r12 can draw r12 once more, and
            // then becomes xor #32769, r12.
            if (s.mode == Operand::REG && s.reg == d.reg) {
                s = imm(0x8001);
            }
        }
        emit(m, byte, {s, d});
        if (byte) {
            use("byte operations");
        }
        // mov, bis and bic leave the flags as they were; each of the others sets them.
        if (m != "mov" && m != "bis" && m != "bic") {
            flags_ = true;
        }
    }

    void one_operand() {
        static const char* const ALL[] = {"rrc", "rra", "swpb", "sxt",  "inv",  "rla",
                                          "rlc", "inc", "dec",  "incd", "decd", "tst",
                                          "clr", "adc", "sbc",  "clrc", "setc"};
        std::string m = rnd_.pick(ALL);
        bool reads_carry = m == "rrc" || m == "rlc" || m == "adc" || m == "sbc";
        // clrc and setc change the carry alone, so after them the other flags would still be
        // unknown; they too are replaced unless the flags are known already.
        if (!flags_ && (reads_carry || m == "clrc" || m == "setc")) {
            m = "inc";
        }
        if (m == "clrc" || m == "setc") {
            emit(m, false, {});
            return;
        }
        // swpb and sxt exist only as word instructions.
        bool byte = m != "swpb" && m != "sxt" && rnd_.chance(30);
        Operand d = destination(byte);
        emit(m, byte, {d});
        // swpb does not touch the flags, and clr is a mov of 0, which does not either.
        if (m != "swpb" && m != "clr") {
            flags_ = true;
        }
    }

    // A condition to jump on: the flags are set first where they are not.
    void ensure_flags() {
        if (!flags_) {
            emit(rnd_.chance(50) ? "cmp" : "bit", rnd_.chance(20),
                 {source(false), reg(data_register())});
            flags_ = true;
        }
    }

    void if_then(int depth) {
        ensure_flags();
        std::string end = new_label();
        emit(rnd_.pick(JUMPS), false, {}, end);
        use("forward branches");
        bool else_part = rnd_.chance(35);
        if (else_part) {
            // The jump already emitted aims at this label, which now starts the else part; a new
            // label marks the place where both parts meet.
            std::string other = end;
            end = new_label();
            block(depth + 1, 1 + rnd_.below(4));
            emit("jmp", false, {}, end);
            // The two parts are generated one after the other but run as alternatives, so the
            // flags are known at the end only if both leave them known. The else part starts with
            // those of the jump, whatever the then part did.
            bool after_then = flags_;
            emit("label", false, {}, other);
            flags_ = true;
            block(depth + 1, 1 + rnd_.below(4));
            flags_ = flags_ && after_then;
            use("if-else");
        } else {
            block(depth + 1, 1 + rnd_.below(3));
            if (flags_ && rnd_.chance(40)) {
                emit(rnd_.pick(JUMPS), false, {}, end);  // a third way into the label
                use("labels reached three ways");
                block(depth + 1, 1 + rnd_.below(2));
            }
        }
        emit("label", false, {}, end);
        use("labels where paths meet");
        // Both ways bring flags only if each does: the jump brought them.
    }

    // A loop counted in R10, with 1 to 4 as the starting value. Loops do not nest, as block()
    // starts none while in_loop_ is set, so one counter and one flag are enough.
    void loop(int depth) {
        emit("mov", false, {imm(1 + rnd_.below(4)), reg(10)});
        std::string head = new_label();
        emit("label", false, {}, head);
        in_loop_ = true;
        block(depth + 1, 1 + rnd_.below(4));
        int kind = rnd_.below(3);
        if (kind == 0) {
            emit("dec", false, {reg(10)});
        } else {
            emit("sub", false, {imm(1), reg(10)});
        }
        // JHS after the subtraction goes round once more (until R10 was 0):
        // a conditional back edge on the carry.
        emit(kind == 2 ? "jhs" : "jne", false, {}, head);
        in_loop_ = false;
        // Whatever the body did, the subtraction that closes each pass has just set the flags.
        flags_ = true;
        use("loops");
    }

    // Calls the function's own subroutine in about 40 of 100 cases, directly or through an
    // operand, and otherwise a runtime helper.
    void call() {
        if (rnd_.chance(40)) {
            wants_subroutine_ = true;
            use("calls of a subroutine");
            Operand address{Operand::IMM_SUBROUTINE, 0, 0};
            switch (rnd_.below(4)) {
                case 0: {
                    // Through R15, which the subroutine leaves alone.
                    emit("push", false, {reg(15)});
                    emit("mov", false, {address, reg(15)});
                    emit("call", false, {reg(15)});
                    emit("pop", false, {reg(15)});
                    use("calls through an operand");
                    break;
                }
                case 1:
                case 2: {
                    // Through a word of data: @R9 or @R9+, the word cleared
                    // after (it held an address, which differs).
                    bool step = rnd_.chance(50);
                    emit("mov", false, {address, {Operand::INDEXED, 9, 0}});
                    emit("call", false, {{step ? Operand::AUTOINC : Operand::INDIRECT, 9, 0}});
                    // After @r9+ the pointer stands one word past the address it read, so the word
                    // to clear is at -2(r9).
                    emit("mov", false, {imm(0), {Operand::INDEXED, 9, step ? -2 : 0}});
                    use("calls through an operand");
                    break;
                }
                default:
                    emit("call", false, {}, f_.name + "_sub");
            }
        } else {
            std::string helper = rnd_.pick(HELPERS);
            bool shift = helper.find("sll") != std::string::npos ||
                         helper.find("srl") != std::string::npos ||
                         helper.find("sra") != std::string::npos;
            if (shift) {
                // Keeps the shift count within 0 to 15.
                emit("and", false, {imm(15), reg(14)});
            }
            emit("call", false, {}, helper);
            if (!shift) {
                // DX (R13) is the remainder or the product's high word after
                // these; the MSP430 convention leaves R13 undefined.
                emit("mov", false, {imm(static_cast<int16_t>(rnd_.below(65536))), reg(13)});
            }
            use("runtime calls");
        }
        // The flags after a call are not relied on; the next instruction that needs them has them
        // set anew or is replaced.
        flags_ = false;
    }

    // Emits a run of random items. A draw whose condition fails falls through to the later cases:
    // at depth 2, 70 cannot start a branch or a loop, so it makes a call, or inside a loop a push
    // and pop. The depth limit bounds the nesting.
    void block(int depth, int items) {
        for (int i = 0; i < items; ++i) {
            int k = rnd_.below(100);
            if (k < 40) {
                two_operand();
            } else if (k < 60) {
                one_operand();
            } else if (k < 66 && flags_) {
                // R2 is the status register. Its value lands in a compared register, so it is read
                // only while the flags are known.
                emit("mov", false, {reg(2), reg(data_register())});
                use("status register reads");
            } else if (k < 76 && depth < 2) {
                if_then(depth);
            } else if (k < 82 && depth < 2 && !in_loop_) {
                loop(depth);
            } else if (k < 88 && !in_loop_) {
                call();
            } else if (k < 96 && !in_loop_ && rnd_.chance(30)) {
                // SP itself pushed and popped: the difference from SP after
                // it is 0 wherever the stack is (push r3 pushes 0).
                int r = data_register();
                emit("push", false, {reg(rnd_.chance(50) ? 1 : 3)});
                emit("pop", false, {reg(r)});
                // Looks back at the push, two from the end, to see which register was drawn; a
                // pushed SP is an address and must be made relative before it can be compared.
                if (out_->at(out_->size() - 2).operands[0].reg == 1) {
                    emit("sub", false, {reg(1), reg(r)});
                    flags_ = true;
                }
                use("push and pop");
            } else if (k < 94) {
                emit("push", false, {source(false)});
                if (rnd_.chance(50)) {
                    // No destination is R1 itself, so the pop still finds the stack pointer where
                    // the push left it; an operand at 0(r1) here means the pushed word.
                    two_operand();
                }
                emit("pop", false, {reg(data_register())});
                use("push and pop");
            } else {
                two_operand();
            }
        }
    }

  public:
    // A set, so a kind counts once for a function however often it occurs.
    std::set<std::string> kinds_;

  private:
    Random rnd_;
    Function f_;
    std::vector<Instruction>* out_ = nullptr;
    // True while the flags are known on each path to this point; it gates the carry readers, the
    // status register reads and the jumps.
    bool flags_ = false;
    bool in_loop_ = false;
    bool in_subroutine_ = false;
    bool wants_subroutine_ = false;
    int labels_ = 0;
};

// Writes an operand in assembler syntax. A negative value brings its own sign, so offsets read
// data-2 or data+96, and zero reads data+0.
std::string operand_text(const Operand& op, const std::string& name) {
    std::string v = std::to_string(op.value);
    std::string plus = op.value < 0 ? v : "+" + v;
    switch (op.mode) {
        case Operand::REG:
            return "r" + std::to_string(op.reg);
        case Operand::IMM:
            return "#" + v;
        case Operand::IMM_DATA:
            return "#data" + plus;
        case Operand::IMM_SUBROUTINE:
            return "#" + name + "_sub";
        case Operand::ABSOLUTE:
            return "&data" + plus;
        case Operand::SYMBOLIC:
            return "data" + plus;
        case Operand::INDEXED:
            return v + "(r" + std::to_string(op.reg) + ")";
        case Operand::INDIRECT:
            return "@r" + std::to_string(op.reg);
        case Operand::AUTOINC:
            return "@r" + std::to_string(op.reg) + "+";
    }
    return "";
}

void list_text(const std::vector<Instruction>& list, const std::string& name, std::string& out) {
    for (const Instruction& i : list) {
        // A label is kept in the list as an instruction of its own, with its name in target.
        if (i.mnemonic == "label") {
            out += i.target + ":\n";
            continue;
        }
        out += "\t" + i.mnemonic + (i.byte ? ".b" : "");
        if (i.mnemonic == "call" && !i.target.empty()) {
            // A call takes its address as an immediate, hence the #; a jump names its label bare.
            out += "\t#" + i.target;
        } else if (!i.target.empty()) {
            out += "\t" + i.target;
        }
        for (size_t k = 0; k < i.operands.size(); ++k) {
            out += (k == 0 ? "\t" : ", ") + operand_text(i.operands[k], name);
        }
        out += "\n";
    }
}

}  // namespace

Function generate(uint32_t seed, uint32_t index) {
    Generator g(seed, index);
    Function f = g.make();
    f.kinds = g.kinds_;
    return f;
}

// The body ends in ret, so the subroutine can follow it directly without being run into.
std::string text(const Function& f) {
    std::string out = "\t.text\n\t.globl\t" + f.name + "\n" + f.name + ":\n";
    list_text(f.body, f.name, out);
    if (!f.subroutine.empty()) {
        out += f.name + "_sub:\n";
        list_text(f.subroutine, f.name, out);
    }
    return out;
}

// The names passed to use() must be repeated here exactly: the test prints its counts by this
// list, so a kind missing from it is not shown, and a misspelt one shows 0.
const std::vector<std::string>& kinds() {
    static const std::vector<std::string> all = {"forward branches",
                                                 "if-else",
                                                 "labels where paths meet",
                                                 "labels reached three ways",
                                                 "loops",
                                                 "calls of a subroutine",
                                                 "calls through an operand",
                                                 "runtime calls",
                                                 "status register reads",
                                                 "push and pop",
                                                 "byte operations"};
    return all;
}

}  // namespace random_functions
