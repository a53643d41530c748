// The translator judged by what its code computes: each case is a small
// MSP430 function, its meaning written beside it as a C++ expression of the
// arguments R12 to R15; the translation runs on an emulated x86 in 16-bit mode
// for edge values and random values of the arguments, and must give that
// meaning's result in R12 (and R13 for 32-bit results) and keep R8 to R10 and
// the stack.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <vector>

#include "translator.h"
#include "x86_runner.h"

namespace {

using Expect = std::function<uint32_t(uint16_t a, uint16_t b, uint16_t c, uint16_t d)>;

// Entries are filled by position in cases(), so the order of these fields matters. An entry's
// index in the list also becomes the number in its assembly symbol, case_0, case_1 and so on.
struct Case {
    std::string name;
    std::string body;  // MSP430 code; "ret" follows it
    Expect expect;     // R12, or R13:R12 when `wide`
    // When false, R13 is left out of the comparison and a body may leave anything there.
    bool wide = false;
    bool divisor_not_zero = false;  // R13 is never 0
};

// Reads the same 16 bits as signed: 0xFFFF gives -1 and 0x8000 gives -32768.
int16_t s(uint16_t v) {
    return static_cast<int16_t>(v);
}
// Looks at the low byte alone, so 0x1280 gives -128. A cast of the result back to uint16_t
// sign-extends it, which is how the sxt cases get 0xFF80.
int8_t s8(uint16_t v) {
    return static_cast<int8_t>(v & 0xFF);
}
// The low word comes first, as in the R13:R12 pair. The cast before the shift is needed because a
// uint16_t promotes to int, and a high word of 0x8000 or more would be shifted into the sign bit.
uint32_t u32(uint16_t low, uint16_t high) {
    return static_cast<uint32_t>(high) << 16 | low;
}
// Byte instructions that write a register clear its high byte on the MSP430, so the expected
// values of the byte cases pass through here.
uint16_t lo8(uint16_t v) {
    return v & 0xFF;
}

// The MSP430 status bits after a - b (cmp b, a): C = no borrow, Z, N, V.
uint16_t status_after_sub(uint16_t a, uint16_t b) {
    // The cast wraps the difference to 16 bits, so that Z and N come from what the register would
    // hold. V is set when the operands differ in sign and the result's sign differs from a's:
    // 0x8000 - 1 gives 0x7FFF with C and V, status 0x101.
    uint16_t r = static_cast<uint16_t>(a - b);
    bool v = ((a ^ b) & (a ^ r) & 0x8000) != 0;
    return (a >= b ? 1 : 0) | (r == 0 ? 2 : 0) | (r & 0x8000 ? 4 : 0) | (v ? 0x100 : 0);
}
uint16_t status_after_add(uint16_t a, uint16_t b) {
    // The sum is kept in 32 bits so that the carry out of bit 15 can be seen. V needs operands of
    // equal sign and a result of the other sign: 0x7FFF + 1 gives N and V, 0x104, while 0xFFFF + 1
    // gives C and Z, 3.
    uint32_t wide = static_cast<uint32_t>(a) + b;
    uint16_t r = static_cast<uint16_t>(wide);
    bool v = (~(a ^ b) & (a ^ r) & 0x8000) != 0;
    return (wide > 0xFFFF ? 1 : 0) | (r == 0 ? 2 : 0) | (r & 0x8000 ? 4 : 0) | (v ? 0x100 : 0);
}
uint16_t status_after_and(uint16_t r) {
    // After a logical operation the MSP430 sets C to the opposite of Z, and V is clear here. jhs
    // therefore acts like jne on these flags, and jge is taken when N is clear.
    return (r != 0 ? 1 : 0) | (r == 0 ? 2 : 0) | (r & 0x8000 ? 4 : 0);
}

// "1 when the jump is taken after `setup`, else 0".
std::string jump_case(const std::string& setup, const std::string& jump) {
    // The path not taken returns by its own ret; the taken path runs off the end into the ret that
    // program_text appends. R12 is written after the jump, so the setup is free to use it and its
    // flags reach the jump directly.
    return setup + "\n\t" + jump + "\t.Ltaken\n\tclr\tr12\n\tret\n.Ltaken:\n\tmov\t#1, r12\n";
}

// Conditions of the MSP430 jumps, from the status bits.
bool condition(const std::string& jump, uint16_t sr) {
    // The masks match the status_after_ functions: C is bit 0, Z bit 1, N bit 2 and V bit 8.
    bool c = sr & 1, z = sr & 2, n = sr & 4, v = sr & 0x100;
    if (jump == "jeq")
        return z;
    if (jump == "jne")
        return !z;
    if (jump == "jhs")
        return c;
    if (jump == "jlo")
        return !c;
    if (jump == "jn")
        return n;
    if (jump == "jge")
        return n == v;
    // A name not matched above also ends here, so a jump added to JUMPS needs its own test before
    // this line.
    return n != v;  // jl
}

// add_jump makes one case from each of these, so a setup is checked against signed, unsigned, zero
// and sign conditions alike.
const char* const JUMPS[] = {"jeq", "jne", "jhs", "jlo", "jn", "jge", "jl"};

std::vector<Case> cases() {
    std::vector<Case> list;
    auto add_jump = [&](const std::string& kind, const std::string& setup,
                        std::function<uint16_t(uint16_t, uint16_t, uint16_t, uint16_t)> status) {
        for (const char* j : JUMPS) {
            std::string jump = j;
            list.push_back({kind + "_" + j, jump_case(setup, j),
                            [status, jump](uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
                                return condition(jump, status(a, b, c, d)) ? 1u : 0u;
                            }});
        }
    };
    // Jumps after each kind of compare and subtraction, and after the
    // instructions whose carry means something else.
    add_jump("cmp", "\tcmp\tr13, r12",
             [](uint16_t a, uint16_t b, uint16_t, uint16_t) { return status_after_sub(a, b); });
    add_jump("sub", "\tsub\tr13, r12",
             [](uint16_t a, uint16_t b, uint16_t, uint16_t) { return status_after_sub(a, b); });
    add_jump("cmp_immediate", "\tcmp\t#-32767, r12",
             [](uint16_t a, uint16_t, uint16_t, uint16_t) { return status_after_sub(a, 0x8001); });
    add_jump("cmp_byte", "\tcmp.b\tr13, r12", [](uint16_t a, uint16_t b, uint16_t, uint16_t) {
        return status_after_sub(static_cast<uint16_t>(lo8(a) << 8),
                                static_cast<uint16_t>(lo8(b) << 8));
    });
    add_jump("cmp_byte_in_si_di",
             "\tpush\tr9\n\tpush\tr8\n\tmov\tr12, r9\n\tmov\tr13, r8\n\tcmp.b\tr8, r9\n"
             "\tpop\tr8\n\tpop\tr9",
             [](uint16_t a, uint16_t b, uint16_t, uint16_t) {
                 return status_after_sub(static_cast<uint16_t>(lo8(a) << 8),
                                         static_cast<uint16_t>(lo8(b) << 8));
             });
    add_jump("subc", "\tsub\tr14, r12\n\tsubc\tr15, r13",
             [](uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
                 // The 32-bit difference: its carry and sign and overflow.
                 uint32_t x = u32(a, b), y = u32(c, d), r = x - y;
                 bool v = ((x ^ y) & (x ^ r) & 0x80000000u) != 0;
                 return static_cast<uint16_t>((x >= y ? 1 : 0) | (r >> 16 == 0 ? 2 : 0) |
                                              (r & 0x80000000u ? 4 : 0) | (v ? 0x100 : 0));
             });
    add_jump("tst", "\ttst\tr12",
             [](uint16_t a, uint16_t, uint16_t, uint16_t) { return status_after_sub(a, 0); });
    add_jump("tst_memory", "\ttst\tr14",
             [](uint16_t, uint16_t, uint16_t c, uint16_t) { return status_after_sub(c, 0); });
    add_jump("tst_byte_in_si", "\tpush\tr9\n\tmov\tr12, r9\n\ttst.b\tr9\n\tpop\tr9",
             [](uint16_t a, uint16_t, uint16_t, uint16_t) {
                 return status_after_sub(static_cast<uint16_t>(lo8(a) << 8), 0);
             });
    add_jump("add", "\tadd\tr13, r12",
             [](uint16_t a, uint16_t b, uint16_t, uint16_t) { return status_after_add(a, b); });
    add_jump("addc", "\tadd\tr14, r12\n\taddc\tr15, r13",
             [](uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
                 uint64_t wide = static_cast<uint64_t>(u32(a, b)) + u32(c, d);
                 uint32_t x = u32(a, b), y = u32(c, d), r = static_cast<uint32_t>(wide);
                 bool v = (~(x ^ y) & (x ^ r) & 0x80000000u) != 0;
                 return static_cast<uint16_t>((wide >> 32 ? 1 : 0) | (r >> 16 == 0 ? 2 : 0) |
                                              (r & 0x80000000u ? 4 : 0) | (v ? 0x100 : 0));
             });
    add_jump("inc", "\tinc\tr12",
             [](uint16_t a, uint16_t, uint16_t, uint16_t) { return status_after_add(a, 1); });
    add_jump("incd", "\tincd\tr12",
             [](uint16_t a, uint16_t, uint16_t, uint16_t) { return status_after_add(a, 2); });
    add_jump("dec", "\tdec\tr12",
             [](uint16_t a, uint16_t, uint16_t, uint16_t) { return status_after_sub(a, 1); });
    add_jump("bit", "\tbit\tr13, r12",
             [](uint16_t a, uint16_t b, uint16_t, uint16_t) { return status_after_and(a & b); });
    add_jump("and_byte", "\tand.b\tr13, r12", [](uint16_t a, uint16_t b, uint16_t, uint16_t) {
        return static_cast<uint16_t>(status_after_and(static_cast<uint16_t>((a & b & 0xFF) << 8)));
    });
    add_jump("sxt", "\tsxt\tr12", [](uint16_t a, uint16_t, uint16_t, uint16_t) {
        return status_after_and(static_cast<uint16_t>(s8(a)));
    });
    add_jump("rra", "\trra\tr12", [](uint16_t a, uint16_t, uint16_t, uint16_t) {
        uint16_t r = static_cast<uint16_t>(s(a) >> 1);
        return static_cast<uint16_t>((a & 1) | (r == 0 ? 2 : 0) | (r & 0x8000 ? 4 : 0));
    });
    // BIS and BIC keep the flags of the compare before them.
    add_jump("cmp_then_bis_bic", "\tcmp\tr13, r12\n\tbis\t#4, r14\n\tbic\tr12, r15",
             [](uint16_t a, uint16_t b, uint16_t, uint16_t) { return status_after_sub(a, b); });

    // The status register read as data, as clang turns a compare into a value.
    auto sr_case = [&](const char* name, const char* body, Expect e) {
        list.push_back({name, body, e});
    };
    sr_case("status_after_cmp", "\tcmp\tr13, r12\n\tmov\tr2, r12",
            [](uint16_t a, uint16_t b, uint16_t, uint16_t) { return status_after_sub(a, b); });
    sr_case("status_after_add", "\tadd\tr13, r12\n\tmov\tr2, r12",
            [](uint16_t a, uint16_t b, uint16_t, uint16_t) { return status_after_add(a, b); });
    sr_case("status_after_bit", "\tbit\tr13, r12\n\tmov\tr2, r12",
            [](uint16_t a, uint16_t b, uint16_t, uint16_t) { return status_after_and(a & b); });
    sr_case("status_zero_taken_by_rra",
            "\tcmp\tr13, r12\n\tmov\tr2, r13\n\trra\tr13\n\tmov\t#1, r12\n\tbic\tr13, r12",
            [](uint16_t a, uint16_t b, uint16_t, uint16_t) { return a == b ? 0u : 1u; });
    sr_case("status_carry_tested",
            "\tcmp\tr13, r12\n\tmov\t#5, r12\n\tbit\t#1, r2\n\tjeq\t1f\n"
            "\tmov\t#7, r12\n1:",
            [](uint16_t a, uint16_t b, uint16_t, uint16_t) { return a >= b ? 7u : 5u; });

    // Arithmetic, logic and the byte forms.
    auto value = [&](const char* name, const char* body, Expect e, bool wide = false) {
        list.push_back({name, body, e, wide});
    };
    value(
        "add32", "\tadd\tr14, r12\n\taddc\tr15, r13",
        [](uint16_t a, uint16_t b, uint16_t c, uint16_t d) { return u32(a, b) + u32(c, d); }, true);
    value(
        "sub32", "\tsub\tr14, r12\n\tsubc\tr15, r13",
        [](uint16_t a, uint16_t b, uint16_t c, uint16_t d) { return u32(a, b) - u32(c, d); }, true);
    value("carry_of_compare_added", "\tcmp\tr14, r12\n\tmov\tr13, r12\n\tadc\tr12",
          [](uint16_t a, uint16_t b, uint16_t c, uint16_t) {
              return static_cast<uint16_t>(b + (a >= c ? 1 : 0));
          });
    value("carry_of_bit_subtracted", "\tbit\tr14, r12\n\tmov\tr13, r12\n\tsbc\tr12",
          [](uint16_t a, uint16_t b, uint16_t c, uint16_t) {
              // subc #0: adds the carry and subtracts 1
              return static_cast<uint16_t>(b - 1 + ((a & c) != 0 ? 1 : 0));
          });
    value("mov_byte_clears_high", "\tmov.b\tr13, r12",
          [](uint16_t, uint16_t b, uint16_t, uint16_t) { return lo8(b); });
    value("add_byte", "\tadd.b\tr13, r12",
          [](uint16_t a, uint16_t b, uint16_t, uint16_t) { return lo8(a + b); });
    value("add_byte_in_si",
          "\tpush\tr9\n\tmov\tr12, r9\n\tadd.b\tr13, r9\n\tmov\tr9, r12\n\tpop\tr9",
          [](uint16_t a, uint16_t b, uint16_t, uint16_t) { return lo8(a + b); });
    value(
        "add_byte_si_to_di",
        "\tpush\tr9\n\tpush\tr8\n\tmov\tr12, r9\n\tmov\tr13, r8\n\tadd.b\tr9, r8\n"
        "\tmov\tr8, r12\n\tmov\tr9, r13\n\tpop\tr8\n\tpop\tr9",
        [](uint16_t a, uint16_t b, uint16_t, uint16_t) { return u32(lo8(a + b), a); }, true);
    value("sub_byte_in_memory_home", "\tsub.b\tr13, r14\n\tmov\tr14, r12",
          [](uint16_t, uint16_t b, uint16_t c, uint16_t) { return lo8(c - b); });
    value("bic_bis_xor", "\tbic\tr13, r12\n\tbis\t#0x0300, r12\n\txor\tr14, r12",
          [](uint16_t a, uint16_t b, uint16_t c, uint16_t) {
              return static_cast<uint16_t>(((a & ~b) | 0x0300) ^ c);
          });
    value("bic_byte", "\tbic.b\tr13, r12",
          [](uint16_t a, uint16_t b, uint16_t, uint16_t) { return lo8(a & ~b); });
    value("and_immediate", "\tand\t#0x0F0F, r12",
          [](uint16_t a, uint16_t, uint16_t, uint16_t) { return a & 0x0F0Fu; });
    value("sxt_in_dx", "\tsxt\tr13\n\tmov\tr13, r12",
          [](uint16_t, uint16_t b, uint16_t, uint16_t) { return static_cast<uint16_t>(s8(b)); });
    value("sxt_in_memory_home", "\tsxt\tr15\n\tmov\tr15, r12",
          [](uint16_t, uint16_t, uint16_t, uint16_t d) { return static_cast<uint16_t>(s8(d)); });
    value("swpb", "\tswpb\tr12", [](uint16_t a, uint16_t, uint16_t, uint16_t) {
        return static_cast<uint16_t>(a << 8 | a >> 8);
    });
    value("swpb_in_si", "\tpush\tr9\n\tmov\tr12, r9\n\tswpb\tr9\n\tmov\tr9, r12\n\tpop\tr9",
          [](uint16_t a, uint16_t, uint16_t, uint16_t) {
              return static_cast<uint16_t>(a << 8 | a >> 8);
          });
    value("rra", "\trra\tr12", [](uint16_t a, uint16_t, uint16_t, uint16_t) {
        return static_cast<uint16_t>(s(a) >> 1);
    });
    value("rra_byte", "\trra.b\tr12", [](uint16_t a, uint16_t, uint16_t, uint16_t) {
        return lo8(static_cast<uint16_t>(s8(a) >> 1));
    });
    value("clrc_rrc_is_logical", "\tclrc\n\trrc\tr12",
          [](uint16_t a, uint16_t, uint16_t, uint16_t) { return a >> 1u; });
    value("setc_rrc", "\tsetc\n\trrc\tr12",
          [](uint16_t a, uint16_t, uint16_t, uint16_t) { return 0x8000u | a >> 1; });
    value("rrc_takes_compare_carry", "\tcmp\tr13, r12\n\trrc\tr14\n\tmov\tr14, r12",
          [](uint16_t a, uint16_t b, uint16_t c, uint16_t) {
              return (a >= b ? 0x8000u : 0u) | c >> 1;
          });
    value(
        "rla_rlc_32", "\trla\tr12\n\trlc\tr13",
        [](uint16_t a, uint16_t b, uint16_t, uint16_t) { return u32(a, b) << 1; }, true);
    value(
        "inc_dec_word", "\tinc\tr12\n\tincd\tr12\n\tdec\tr13\n\tdecd\tr13",
        [](uint16_t a, uint16_t b, uint16_t, uint16_t) {
            return u32(static_cast<uint16_t>(a + 3), static_cast<uint16_t>(b - 3));
        },
        true);
    value("inc_byte", "\tinc.b\tr12",
          [](uint16_t a, uint16_t, uint16_t, uint16_t) { return lo8(a + 1); });
    // In memory, where no carry is read: INC and DEC.
    value("inc_dec_in_memory",
          "\tmov\tr12, &buffer\n\tinc\t&buffer\n\tinc\tr14\n\tdec.b\tr15\n\tmov\t&buffer, r12\n"
          "\tadd\tr14, r12\n\tadd\tr15, r12",
          [](uint16_t a, uint16_t, uint16_t c, uint16_t d) {
              return static_cast<uint16_t>(a + 1 + c + 1 + lo8(d - 1));
          });
    // Where no flag is read after it, inv is NOT.
    value("inv_word_and_byte_flags_free", "\tinv\tr12\n\tinv.b\tr13\n\tadd\tr13, r12",
          [](uint16_t a, uint16_t b, uint16_t, uint16_t) {
              return static_cast<uint16_t>(~a + lo8(~b));
          });

    // Each addressing mode.
    value("indexed_through_sp",
          "\tsub\t#4, r1\n\tmov\tr12, 0(r1)\n\tmov\tr13, 2(r1)\n\tmov\t0(r1), r12\n"
          "\tsub\t2(r1), r12\n\tadd\t#4, r1",
          [](uint16_t a, uint16_t b, uint16_t, uint16_t) { return static_cast<uint16_t>(a - b); });
    value("cleared_stack_words_keep_the_flags",
          "\tpush\tr13\n\tpush\tr13\n\tpush\tr13\n\tcmp\tr13, r12\n\tclr\t0(r1)\n\tclr\t2(r1)\n"
          "\tclr.b\t4(r1)\n\tbis\t#1, r15\n\tclr\tr14\n\tadc\tr14\n\tmov\t4(r1), r12\n"
          "\tadd\t0(r1), r12\n\tadd\t2(r1), r12\n\tadd\tr14, r12\n\tadd\t#6, r1",
          [](uint16_t a, uint16_t b, uint16_t, uint16_t) {
              return static_cast<uint16_t>((b & 0xFF00) + (a >= b ? 1 : 0));
          });
    // Zero stores through BX cleared by XOR, where the add after them sets
    // every flag before anything reads one.
    value("cleared_stack_words_flags_free",
          "\tpush\tr13\n\tpush\tr13\n\tclr\t0(r1)\n\tclr\t2(r1)\n\tadd\t0(r1), r12\n"
          "\tadd\t2(r1), r12\n\tadd\t#4, r1",
          [](uint16_t a, uint16_t, uint16_t, uint16_t) { return a; });
    // The peephole rules: a register moved to itself, a byte of BL stored
    // into a memory home (one word store), a reload of what was just stored
    // (into the same register or, as a copy, into another), a byte of SI
    // zero-extended into AX or DX without BL.
    value("word_stored_then_loaded_into_another_register",
          "\tmov\tr12, r14\n\tmov\tr14, r13\n\tadd\tr13, r12",
          [](uint16_t a, uint16_t, uint16_t, uint16_t) { return static_cast<uint16_t>(2 * a); });
    value("byte_stored_then_loaded_into_another_register",
          "\tmov.b\tr12, &buffer\n\tmov.b\t&buffer, r13\n\tmov\tr13, r12",
          [](uint16_t a, uint16_t, uint16_t, uint16_t) { return lo8(a); });
    value("byte_move_to_itself_zero_extends", "\tmov.b\tr12, r12",
          [](uint16_t a, uint16_t, uint16_t, uint16_t) { return lo8(a); });
    value(
        "byte_of_memory_into_memory_homes",
        "\tmov\tr13, &buffer\n\tmov\t#buffer, r12\n\tmov.b\t1(r12), r14\n\tmov.b\tr14, r15\n"
        "\tadd\tr15, r15\n\tmov\tr15, r12\n\tmov\tr14, r13",
        [](uint16_t, uint16_t b, uint16_t, uint16_t) { return u32(2 * (b >> 8), b >> 8); }, true);
    value("word_reloaded_after_its_store",
          "\tmov\tr12, r14\n\tmov\tr14, r15\n\tadd\tr15, r15\n\tmov\tr15, r12",
          [](uint16_t a, uint16_t, uint16_t, uint16_t) { return static_cast<uint16_t>(2 * a); });
    value(
        "byte_of_si_zero_extended",
        "\tpush\tr9\n\tmov\tr13, r9\n\tmov.b\tr9, r12\n\tswpb\tr9\n\tmov.b\tr9, r13\n\tpop\tr9",
        [](uint16_t, uint16_t b, uint16_t, uint16_t) { return u32(lo8(b), b >> 8); }, true);
    // The closing pops go through the runtime's shared end (R7 to R10 kept,
    // checked by the runner); the helper calls right before a return
    // (`divu` below) become jumps.
    // A function that names none of R8 to R10 keeps R11, R14 and R15 in
    // DI, SI and CX (the runner checks that the caller's values of those
    // come back). In the second, one way into .Ltest has R15 only in its
    // register and the other, after a call, only in memory: the first
    // writes it back before it joins.
    value("memory_homes_in_free_registers_over_a_loop",
          "\tmov\tr12, r15\n\tmov\t#8, r14\n\tclr\tr11\n.Lloop:\n\tadd\tr15, r11\n"
          "\txor\tr14, r11\n\trla\tr15\n\tadd\tr14, r15\n\tdec\tr14\n\tjne\t.Lloop\n"
          "\tmov\tr11, r12",
          [](uint16_t a, uint16_t, uint16_t, uint16_t) {
              uint16_t r15 = a, r11 = 0;
              for (uint16_t r14 = 8; r14 != 0; --r14) {
                  r11 = static_cast<uint16_t>((r11 + r15) ^ r14);
                  r15 = static_cast<uint16_t>(2 * r15 + r14);
              }
              return r11;
          });
    value("memory_home_in_a_register_where_a_call_way_joins",
          "\tmov\tr13, r15\n\ttst\tr12\n\tjeq\t.Lzero\n\tadd\t#3, r15\n\trla\tr15\n"
          "\trla\tr15\n\trla\tr15\n\trla\tr15\n\trla\tr15\n\tjmp\t.Ltest\n"
          ".Lzero:\n\tcall\t#__mspabi_mpyi\n.Ltest:\n\tmov\tr15, r12\n\tadd\tr15, r12",
          [](uint16_t a, uint16_t b, uint16_t, uint16_t) {
              return static_cast<uint16_t>(2 * (a != 0 ? (b + 3) << 5 : b));
          });
    // The carry read from the status register and masked, made from CF as
    // an addition and a compare leave it.
    value("carry_of_an_addition_from_the_status_register",
          "\tadd\tr13, r12\n\tmov\tr2, r12\n\tand\t#1, r12",
          [](uint16_t a, uint16_t b, uint16_t, uint16_t) { return a + b > 0xFFFF ? 1 : 0; });
    value("carry_of_a_compare_from_the_status_register",
          "\tcmp\tr13, r12\n\tmov\tr2, r13\n\tand\t#1, r13\n\tmov\tr13, r12",
          [](uint16_t a, uint16_t b, uint16_t, uint16_t) { return a >= b ? 1 : 0; });
    // The zero flag read from the status register, shifted and masked, made
    // from ZF; where the flags of the AND are read, from the status word.
    value("zero_of_a_compare_from_the_status_register",
          "\tcmp\tr13, r12\n\tmov\tr2, r13\n\trra\tr13\n\tand\t#1, r13\n\tmov\tr13, r12",
          [](uint16_t a, uint16_t b, uint16_t, uint16_t) { return a == b ? 1 : 0; });
    value("zero_of_a_byte_test_into_a_memory_home_given_a_register",
          "\ttst.b\tr12\n\tmov\tr2, r15\n\trra\tr15\n\tand\t#1, r15\n\tmov\tr15, r12",
          [](uint16_t a, uint16_t, uint16_t, uint16_t) { return lo8(a) == 0 ? 1 : 0; });
    value("zero_from_the_status_word_where_the_flags_are_read",
          "\tcmp\tr13, r12\n\tmov\tr2, r12\n\trra\tr12\n\tand\t#1, r12\n\tjeq\t.Lzero\n"
          "\tadd\t#2, r12\n.Lzero:",
          [](uint16_t a, uint16_t b, uint16_t, uint16_t) { return a == b ? 3 : 0; });
    // A structure cleared through a pointer (through BP, cleared once), then
    // the stack addressed through BP again; and where BP, set from SP before
    // the stores, is read after them unchanged (they stay as they are).
    value("zero_stores_through_a_pointer_then_the_stack",
          "\tsub\t#2, r1\n\tmov\t#buffer, r13\n\tmov\tr12, 0(r13)\n\tmov\tr12, 2(r13)\n"
          "\tmov\tr12, 4(r13)\n\tclr\t0(r13)\n\tclr\t2(r13)\n\tclr\t4(r13)\n\tmov\tr12, 0(r1)\n"
          "\tadd\t2(r13), r12\n\tadd\t4(r13), r12\n\tadd\t0(r1), r12\n\tadd\t#2, r1",
          [](uint16_t a, uint16_t, uint16_t, uint16_t) { return static_cast<uint16_t>(2 * a); });
    value("zero_stores_through_a_pointer_between_stack_reads",
          "\tsub\t#2, r1\n\tmov\tr12, 0(r1)\n\tmov\t#buffer, r13\n\tmov\tr12, 0(r13)\n"
          "\tmov\tr12, 2(r13)\n\tclr\t0(r13)\n\tclr\t2(r13)\n\tadd\t0(r1), r12\n"
          "\tadd\t2(r13), r12\n\tadd\t#2, r1",
          [](uint16_t a, uint16_t, uint16_t, uint16_t) { return static_cast<uint16_t>(2 * a); });
    // An immediate loaded and a value added: the value loaded and the
    // immediate added, in a word, in a byte, a word load before a byte add
    // and through a pointer; the flags of the addition read after it.
    value("immediate_then_added_word", "\tmov\t#-1, r12\n\tadd\tr13, r12",
          [](uint16_t, uint16_t b, uint16_t, uint16_t) { return static_cast<uint16_t>(b - 1); });
    value("immediate_then_added_byte", "\tmov.b\t#1, r12\n\tadd.b\tr13, r12",
          [](uint16_t, uint16_t b, uint16_t, uint16_t) { return lo8(b + 1); });
    value("word_immediate_then_added_byte", "\tmov\t#511, r12\n\tadd.b\tr13, r12",
          [](uint16_t, uint16_t b, uint16_t, uint16_t) { return lo8(b + 0xFF); });
    value("byte_immediate_then_added_word", "\tmov.b\t#-1, r12\n\tadd\tr13, r12",
          [](uint16_t, uint16_t b, uint16_t, uint16_t) { return static_cast<uint16_t>(b + 0xFF); });
    value("immediate_then_added_through_a_pointer",
          "\tmov\t#buffer, r14\n\tmov\tr13, 2(r14)\n\tmov\t#3, r12\n\tadd\t2(r14), r12",
          [](uint16_t, uint16_t b, uint16_t, uint16_t) { return static_cast<uint16_t>(b + 3); });
    value("immediate_then_and_xor_or",
          "\tmov\t#127, r12\n\tand\tr13, r12\n\tmov.b\t#-86, r14\n\txor.b\tr13, r14\n"
          "\tmov\t#256, r15\n\tbis\tr14, r15\n\tadd\tr15, r12",
          [](uint16_t, uint16_t b, uint16_t, uint16_t) {
              return static_cast<uint16_t>((b & 127) + ((lo8(b ^ 0xAA)) | 256));
          });
    value("immediate_then_and_the_carry_read",
          "\tmov\t#3, r12\n\tand\tr13, r12\n\tmov\t#0, r12\n\tadc\tr12",
          [](uint16_t, uint16_t b, uint16_t, uint16_t) { return (b & 3) != 0 ? 1 : 0; });
    value("immediate_then_added_the_carry_read",
          "\tmov\t#1, r12\n\tadd\tr13, r12\n\tmov\t#0, r12\n\tadc\tr12",
          [](uint16_t, uint16_t b, uint16_t, uint16_t) { return b == 0xFFFF ? 1 : 0; });
    value("kept_registers_restored_by_the_shared_end",
          "\tpush\tr10\n\tpush\tr9\n\tpush\tr8\n\tpush\tr7\n\tmov\tr12, r10\n\tmov\tr13, r9\n"
          "\tmov\tr10, r8\n\tadd\tr9, r8\n\tmov\tr8, r7\n\tadd\tr7, r7\n\tmov\tr7, r12\n"
          "\tpop\tr7\n\tpop\tr8\n\tpop\tr9\n\tpop\tr10",
          [](uint16_t a, uint16_t b, uint16_t, uint16_t) {
              return static_cast<uint16_t>(2 * (a + b));
          });
    // Adding 1 or -1 where no path reads the carry (the jump is followed to
    // its label) is the 8086's INC or DEC, in a word and in a byte.
    value("add_one_and_minus_one_in_a_loop",
          "\tand\t#15, r12\n\tclr\tr13\n\tjmp\t.Ltest\n.Lloop:\n\tadd\t#1, r13\n"
          "\tadd.b\t#-1, r12\n\tjmp\t.Ltest\n.Ltest:\n\ttst.b\tr12\n\tjne\t.Lloop\n"
          "\tmov\tr13, r12",
          [](uint16_t a, uint16_t, uint16_t, uint16_t) { return a & 15; });
    value(
        "memory_to_memory_on_the_stack",
        "\tpush\tr12\n\tpush\tr13\n\tmov\t2(r1), 0(r1)\n\tpop\tr12\n\tpop\tr13",
        [](uint16_t a, uint16_t, uint16_t, uint16_t) { return u32(a, a); }, true);
    value("indirect_through_ax", "\tmov\t#buffer, r12\n\tmov\tr13, 0(r12)\n\tmov\t@r12, r12",
          [](uint16_t, uint16_t b, uint16_t, uint16_t) { return b; });
    value("indexed_through_memory_home",
          "\tmov\t#buffer, r15\n\tmov\tr12, 2(r15)\n\tadd\tr13, 2(r15)\n\tmov\t2(r15), r12",
          [](uint16_t a, uint16_t b, uint16_t, uint16_t) { return static_cast<uint16_t>(a + b); });
    value(
        "autoincrement_bytes",
        "\tpush\tr9\n\tmov\tr12, &buffer\n\tmov\t#buffer, r9\n\tmov.b\t@r9+, r12\n"
        "\tadd.b\t@r9+, r12\n\tsub\t#buffer, r9\n\tmov\tr9, r13\n\tpop\tr9",
        [](uint16_t a, uint16_t, uint16_t, uint16_t) { return u32(lo8(a + (a >> 8)), 2); }, true);
    value(
        "autoincrement_words_through_ax",
        "\tmov\tr12, &buffer\n\tmov\tr13, &buffer+2\n\tmov\t#buffer, r12\n\tmov\t@r12+, r13\n"
        "\tadd\t@r12+, r13\n\tsub\t#buffer, r12",
        [](uint16_t a, uint16_t b, uint16_t, uint16_t) {
            return u32(4, static_cast<uint16_t>(a + b));
        },
        true);
    value("absolute_and_symbol_indexed",
          "\tpush\tr9\n\tmov\tr12, &buffer+4\n\tmov\t#4, r9\n\tadd\tbuffer(r9), r12\n\tpop\tr9",
          [](uint16_t a, uint16_t, uint16_t, uint16_t) { return static_cast<uint16_t>(2 * a); });
    value("byte_memory_to_memory",
          "\tmov\t#buffer, r12\n\tmov.b\tr13, 0(r12)\n\tmov.b\t0(r12), 1(r12)\n\tmov\t@r12, r12",
          [](uint16_t, uint16_t b, uint16_t, uint16_t) { return lo8(b) * 0x101u; });
    value("push_immediate_and_pop",
          "\tpush\t#5\n\tpush\tr12\n\tpop\tr13\n\tpop\tr12\n\tadd\tr13, r12",
          [](uint16_t a, uint16_t, uint16_t, uint16_t) { return static_cast<uint16_t>(a + 5); });
    value("jump_table",
          "\tand\t#3, r12\n\trla\tr12\n\tbr\t.Ltable(r12)\n.Lzero:\n\tmov\t#10, r12\n\tret\n"
          ".Lone:\n\tmov\t#11, r12\n\tret\n.Ltwo:\n\tmov\t#12, r12\n\tret\n"
          ".Lthree:\n\tmov\t#13, r12\n\tret\n"
          "\t.section\t.rodata,\"a\",@progbits\n.Ltable:\n\t.short\t.Lzero\n\t.short\t.Lone\n"
          "\t.short\t.Ltwo\n\t.short\t.Lthree\n\t.text",
          [](uint16_t a, uint16_t, uint16_t, uint16_t) { return 10u + (a & 3); });
    value("call_keeps_callee_saved",
          "\tpush\tr10\n\tmov\tr13, r10\n\tmov\t#3, r13\n\tcall\t#__mspabi_mpyi\n\tadd\tr10, r12\n"
          "\tpop\tr10",
          [](uint16_t a, uint16_t b, uint16_t, uint16_t) {
              return static_cast<uint16_t>(3 * a + b);
          });

    // The runtime's routines on their own.
    value("mpyi", "\tcall\t#__mspabi_mpyi",
          [](uint16_t a, uint16_t b, uint16_t, uint16_t) { return static_cast<uint16_t>(a * b); });
    value(
        "mpyl", "\tcall\t#__mspabi_mpyl",
        [](uint16_t a, uint16_t b, uint16_t c, uint16_t d) { return u32(a, b) * u32(c, d); }, true);
    list.push_back({"divu", "\tcall\t#__mspabi_divu",
                    [](uint16_t a, uint16_t b, uint16_t, uint16_t) { return a / b; }, false, true});
    list.push_back({"remu", "\tcall\t#__mspabi_remu",
                    [](uint16_t a, uint16_t b, uint16_t, uint16_t) { return a % b; }, false, true});
    list.push_back({"divi", "\tcall\t#__mspabi_divi",
                    [](uint16_t a, uint16_t b, uint16_t, uint16_t) {
                        return static_cast<uint16_t>(s(b) == -1 ? -a : s(a) / s(b));
                    },
                    false, true});
    list.push_back({"remi", "\tcall\t#__mspabi_remi",
                    [](uint16_t a, uint16_t b, uint16_t, uint16_t) {
                        return static_cast<uint16_t>(s(b) == -1 ? 0 : s(a) % s(b));
                    },
                    false, true});
    value(
        "divide_by_zero",
        "\tpush\tr12\n\tclr\tr13\n\tcall\t#__mspabi_divu\n\tmov\tr12, r13\n"
        "\tpop\tr12\n\tclr\tr13\n\tpush\tr13\n\tcall\t#__mspabi_remu\n\tpop\tr13\n"
        "\tmov\t#0, r14",
        [](uint16_t a, uint16_t, uint16_t, uint16_t) { return u32(a, 0); }, true);
    return list;
}

std::string program_text(const std::vector<Case>& list) {
    std::ostringstream text;
    // The cases share these eight bytes and nothing clears them between runs, so a case that reads
    // buffer first writes what it reads. The highest word used is at buffer+4.
    text << "\t.section\t.bss,\"aw\",@nobits\nbuffer:\n\t.zero\t8\n";
    for (size_t i = 0; i < list.size(); ++i) {
        std::string body = list[i].body;
        // Labels are per function.
        for (const char* label :
             {".Ltaken", ".Ltable", ".Lzero", ".Lone", ".Ltwo", ".Lthree", ".Lloop", ".Ltest"}) {
            // The index makes the names unique in the one assembly text: .Ltaken in case 3 becomes
            // .Ltaken_3. A new label name in a case must be added to the list above. The numeric
            // label 1 needs no renaming, as assemblers allow it to be repeated.
            std::string from = label, to = std::string(label) + "_" + std::to_string(i);
            for (size_t at = body.find(from); at != std::string::npos;
                 at = body.find(from, at + to.size())) {
                // The search resumes behind the new name, and a label that already has its suffix
                // is left as it is, so none gets it twice.
                if (body.compare(at, to.size(), to) != 0) {
                    body.replace(at, from.size(), to);
                }
            }
        }
        // Each function switches to .text itself, because buffer's section precedes the first one.
        // The ret added here ends the path that runs off the end of the body.
        text << "\t.text\n\t.globl\tcase_" << i << "\ncase_" << i << ":\n" << body << "\n\tret\n";
    }
    return text.str();
}

std::vector<uint16_t> edge_values() {
    // Values on both sides of the places where flags change: zero, the byte's sign and carry
    // limits, and the word's. 0xFF7F and 0xFF80 have a low byte at the sign limit under a high
    // byte that byte operations must ignore.
    return {0,      1,      2,      0x7F,   0x80,   0xFF,   0x100,  0x1234,
            0x7FFE, 0x7FFF, 0x8000, 0x8001, 0xFF7F, 0xFF80, 0xFFFE, 0xFFFF};
}

class Translation : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The list is made first, since the program's text is built from it and the test later
        // looks cases up by the same index. The suite translates all of them once, as one program.
        list_ = new std::vector<Case>(cases());
        program_ = new TranslatedProgram();
        // The outcome is stored and not asserted here, so that the test can report the program's
        // own error text.
        built_ = program_->build(program_text(*list_), "cases");
    }
    static void TearDownTestSuite() {
        // Both objects belong to the suite and are freed after its last test.
        delete program_;
        delete list_;
    }
    static std::vector<Case>* list_;
    static TranslatedProgram* program_;
    static bool built_;
};

// The static members need definitions outside the class; they start out empty until SetUpTestSuite
// fills them.
std::vector<Case>* Translation::list_ = nullptr;
TranslatedProgram* Translation::program_ = nullptr;
bool Translation::built_ = false;

TEST_F(Translation, EveryCaseComputesWhatTheMsp430Computes) {
    ASSERT_TRUE(built_) << program_->error();
    // A fixed seed, with a generator whose sequence the C++ standard defines, gives the same
    // inputs on each run, so a failure can be repeated.
    std::mt19937 random(8086);
    const std::vector<uint16_t> edges = edge_values();
    for (size_t i = 0; i < list_->size(); ++i) {
        const Case& c = (*list_)[i];
        std::vector<Msp430Registers> inputs;
        for (uint16_t a : edges) {
            for (uint16_t b : edges) {
                // The 16 edge values are paired for R12 and R13, which makes 256 inputs. R14 and
                // R15 are derived from the pair, as crossing all four registers would take 65536
                // per case.
                inputs.push_back(
                    {a, b, static_cast<uint16_t>(a ^ 0x5555), static_cast<uint16_t>(b + a)});
            }
        }
        // Together with the edge pairs this gives 556 inputs per case. The generator carries on
        // from one case to the next, so inserting a case changes the random inputs of those after
        // it.
        for (int n = 0; n < 300; ++n) {
            inputs.push_back({static_cast<uint16_t>(random()), static_cast<uint16_t>(random()),
                              static_cast<uint16_t>(random()), static_cast<uint16_t>(random())});
        }
        int failures = 0;
        // The input is a copy, so the divisor can be replaced for this case; the translated call
        // and the expected value below both use the changed one.
        for (Msp430Registers in : inputs) {
            if (c.divisor_not_zero && in.r13 == 0) {
                in.r13 = 7;
            }
            bool kept = false;
            // The function is found by the case's index, the same number that program_text put
            // into its symbol.
            Msp430Registers out = program_->call("case_" + std::to_string(i), in, &kept);
            uint32_t got = c.wide ? u32(out.r12, out.r13) : out.r12;
            uint32_t want = c.expect(in.r12, in.r13, in.r14, in.r15);
            // An expression may return more than 16 bits, but a case that is not wide promises R12
            // alone, so the upper half is dropped before comparing.
            if (!c.wide) {
                want &= 0xFFFF;
            }
            // A right result with a register or the stack not kept also counts as a failure. The
            // counter moves on failures alone and limits the reports to three per case, while the
            // remaining inputs and cases still run.
            if ((got != want || !kept) && ++failures <= 3) {
                ADD_FAILURE() << c.name << " with r12=" << std::hex << in.r12 << " r13=" << in.r13
                              << " r14=" << in.r14 << " r15=" << in.r15 << ": got " << got
                              << ", want " << want
                              << (kept ? ""
                                       : " (registers or stack not kept, or 8086 fault: " +
                                             program_->only_on_later_processors() + ")");
            }
        }
    }
}

// The size rules fire where they should and only there (what the code
// computes is checked by the cases above).
TEST(TranslationRules, ShortFormsAppearWhereTheFlagsAndValuesAllowThem) {
    struct Rule {
        const char* body;
        const char* present;
        const char* absent;
    };
    const Rule rules[] = {
        // Flags free after the zero stores: BX cleared by XOR.
        {"\tclr\t0(r1)\n\tclr\t2(r1)\n\tadd\tr13, r12\n", "xorw %bx, %bx", "movw $0, %bx"},
        // The carry of the compare is read after them: MOV, which keeps it.
        {"\tcmp\tr13, r12\n\tclr\t0(r1)\n\tclr\t2(r1)\n\tadc\tr12\n", "movw $0, %bx",
         "xorw %bx, %bx"},
        {"\tmov\tr12, r14\n\tmov\tr14, r13\n", "movw %ax, %dx", "movw __msp430_r14, %dx"},
        {"\tmov.b\tr12, &buffer\n\tmov.b\t&buffer, r13\n", "movb %al, %dl", "movb buffer, %dl"},
        {"\tinc\t&buffer\n\tadd\tr13, r12\n", "incw buffer", "addw $1, buffer"},
        // The carry of inc is read: ADD, which sets it.
        {"\tinc\tr14\n\tadc\tr12\n", "addw $1, __msp430_r14", "incw __msp430_r14"},
        {"\tpush\tr9\n\ttst.b\tr9\n\tjeq\t.L1\n.L1:\n\tpop\tr9\n", "testb %bl, %bl", "cmpb $0"},
        {"\tinv\tr12\n\tadd\tr13, r12\n", "notw %ax", "xorw $65535, %ax"},
        // Its flags are read: XOR, which sets them.
        {"\tinv\tr12\n\tjeq\t.L1\n.L1:\n", "xorw $65535, %ax", "notw %ax"},
        // The zero flag from ZF where nothing reads the flags after it...
        {"\tcmp\tr13, r12\n\tmov\tr2, r12\n\trra\tr12\n\tand\t#1, r12\n", "incw %ax",
         "__msp430_status_word"},
        // ... and from the status word where the AND's flags are read.
        {"\tcmp\tr13, r12\n\tmov\tr2, r12\n\trra\tr12\n\tand\t#1, r12\n\tjeq\t.L1\n.L1:\n",
         "__msp430_status_word", "incw %ax"},
        // A service number ORed into a zero-extended byte's high byte, where
        // nothing reads the OR's flags: moved into AH...
        {"\tmov.b\t&buffer, r12\n\tbis\t#2304, r12\n\tcall\t#g\n", "movb $9, %ah",
         "orw $2304"},
        // ... and ORed where a later jump reads the flags of the compare before it.
        {"\tcmp\tr13, r14\n\tmov.b\t&buffer, r12\n\tbis\t#2304, r12\n\tjeq\t.L1\n.L1:\n",
         "orw $2304, %ax", "movb $9, %ah"},
        // A pointer's structure cleared through BP.
        {"\tclr\t0(r13)\n\tclr\t2(r13)\n\tclr\t4(r13)\n", "movw %bp, 4(%bx)", "movw $0, 4(%bx)"},
    };
    for (const Rule& rule : rules) {
        msp430_to_8086::Result r =
            msp430_to_8086::translate(std::string("f:\n") + rule.body + "\tret\n");
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_NE(r.output.find(rule.present), std::string::npos) << rule.body << r.output;
        EXPECT_EQ(r.output.find(rule.absent), std::string::npos) << rule.body << r.output;
    }
}

// The translator refuses what it cannot translate faithfully instead of
// guessing: a carry read after an instruction that leaves it unknown.
TEST(TranslationErrors, CarryReadAfterACallIsRefused) {
    // The jump uses the carry straight after a call, and the callee g is not defined in this text,
    // so nothing tells what it leaves in the flags.
    msp430_to_8086::Result r =
        msp430_to_8086::translate("f:\n\tcall\t#g\n\tjhs\t.L1\n.L1:\n\tret\n");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("line 3"), std::string::npos) << r.error;
}

TEST(TranslationErrors, UnknownInstructionIsRefused) {
    // dadd is the MSP430's decimal add. An instruction that is not supported must make the whole
    // translation fail instead of being left out of the output.
    msp430_to_8086::Result r = msp430_to_8086::translate("f:\n\tdadd\tr12, r13\n");
    EXPECT_FALSE(r.ok);
}

}  // namespace
