// Constructs that clang may emit and that the translation once got wrong or
// refused: flags where paths meet at a label, the status register read after
// RRC and XOR, @Rn+ as a call or branch target, PUSH of SP and of R3, BIC.B
// into SI or DI, and the runtime's integer helpers. Each case is built as a
// program of its own, so that one that does not build names only itself, and
// is run on edge and random arguments against its meaning on the MSP430,
// with every instruction also judged by the 8086's rules (x86_runner.h).
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <vector>

#include "x86_runner.h"

namespace {

// The result of a case from the arguments R12 to R15: R12, R13:R12 or, for
// 64 bits, R15:R14:R13:R12.
using Meaning = std::function<uint64_t(uint16_t a, uint16_t b, uint16_t c, uint16_t d)>;

struct Case {
    const char* name;
    std::string body;  // MSP430 code of the function `f`; "ret" follows it
    Meaning meaning;
    int words = 1;  // of the result, from R12 up
    // The body leaves in R8 to R10 the arguments R12 to R14 it put there
    // (call_64) and does not restore them: the harness checks them after the
    // call, and that R4 to R7 are kept.
    bool operands_in_r8 = false;
};

uint32_t u32(uint16_t low, uint16_t high) {
    return static_cast<uint32_t>(high) << 16 | low;
}
uint64_t u64(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    return static_cast<uint64_t>(u32(c, d)) << 32 | u32(a, b);
}
// A second 64-bit operand made of the same arguments in another order.
uint64_t other64(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    return u64(c, d, b, a);
}

// R8:R11 = u64 of the arguments and R12:R15 = other64, as clang calls the
// 64-bit helpers; R8 to R10 are left as they are for the harness to check
// (clang keeps values there across the call).
std::string call_64(const char* helper) {
    return std::string("\tmov\tr12, r8\n\tmov\tr13, r9\n\tmov\tr14, r10\n\tmov\tr15, r11\n") +
           "\tmov\tr8, r15\n\tmov\tr9, r14\n\tmov\tr10, r12\n\tmov\tr11, r13\n\tcall\t#" + helper +
           "\n";
}

// clang's 64-bit shifts: the value in R12:R15, the count as an int on the stack.
std::string shift_64(const char* helper) {
    return std::string("\tpush\tr11\n\tmov\t#0, r11\n\tpush\tr11\n\tmov\t&count, r11\n") +
           "\tmov\tr11, 0(r1)\n\tcall\t#" + helper + "\n\tadd\t#2, r1\n\tpop\tr11\n";
}

std::vector<Case> cases() {
    std::vector<Case> list;
    // 1. Paths that meet at a label with the carry held in different ways:
    // the compare's borrow on the jump, "not zero" after BIT on the fall.
    list.push_back(
        {"carry_where_a_jump_and_a_fall_meet",
         "\tcmp\tr13, r12\n\tjeq\t.L1\n\tbit\t#1, r14\n.L1:\n\tmov\t#0, r12\n\tadc\tr12",
         [](uint16_t a, uint16_t b, uint16_t c, uint16_t) { return a == b ? 1u : c & 1u; }});
    // ... and Z read where the jump came from an RRC, which sets no ZF on the 8086.
    list.push_back({"zero_flag_where_a_jump_from_rrc_and_a_fall_meet",
                    "\tcmp\tr12, r12\n\tsetc\n\trrc\tr12\n\tjhs\t.L1\n\tcmp\tr13, r13\n"
                    ".L1:\n\tjeq\t.L2\n\tmov\t#0, r12\n\tret\n.L2:\n\tmov\t#1, r12",
                    [](uint16_t a, uint16_t, uint16_t, uint16_t) { return a & 1 ? 0u : 1u; }});
    // A loop whose back edge brings another carry than its entry.
    // (BIT's carry, "not zero", on entry; the compare's on the way back.)
    list.push_back({"carry_around_a_loop",
                    "\tmov\tr12, r14\n\tand\t#7, r14\n\tmov\t#5, r15\n\tbit\t#1, r13\n"
                    ".L1:\n\tadc\tr14\n\tcmp\tr14, r15\n\tjhs\t.L1\n\tmov\tr14, r12",
                    [](uint16_t a, uint16_t b, uint16_t, uint16_t) -> uint64_t {
                        uint16_t r14 = static_cast<uint16_t>((a & 7) + (b & 1));
                        return r14 > 5 ? r14 : 6;
                    }});
    // 2. The status register after RRC: N and Z of its result, V clear.
    list.push_back({"status_register_after_rrc",
                    "\tcmp\tr12, r12\n\tsetc\n\trrc\tr13\n\tmov\tr2, r12\n\tand\t#0x107, r12",
                    [](uint16_t, uint16_t b, uint16_t, uint16_t) { return (b & 1u) | 4u; }});
    list.push_back(
        {"status_register_after_rrc_in_memory",
         "\tclrc\n\tmov\tr12, &buffer\n\trrc\t&buffer\n\tmov\tr2, r12\n\tand\t#0x107, r12",
         [](uint16_t a, uint16_t, uint16_t, uint16_t) {
             uint16_t r = static_cast<uint16_t>(a >> 1);
             return (a & 1u) | (r == 0 ? 2u : 0u);
         }});
    // 3. V after XOR: set when both operands are negative.
    auto status_after_xor = [](uint16_t x, uint16_t y, uint16_t sign) -> uint64_t {
        uint16_t r = x ^ y;
        bool v = (x & y & sign) != 0;
        return (r != 0 ? 1u : 0u) | (r == 0 ? 2u : 0u) | (r & sign ? 4u : 0u) | (v ? 0x100u : 0u);
    };
    list.push_back({"status_register_after_xor", "\txor\tr13, r12\n\tmov\tr2, r12",
                    [=](uint16_t a, uint16_t b, uint16_t, uint16_t) {
                        return status_after_xor(a, b, 0x8000);
                    }});
    list.push_back({"status_register_after_xor_of_memory", "\txor\tr14, r12\n\tmov\tr2, r12",
                    [=](uint16_t a, uint16_t, uint16_t c, uint16_t) {
                        return status_after_xor(a, c, 0x8000);
                    }});
    list.push_back({"status_register_after_inv", "\tinv\tr12\n\tmov\tr2, r12",
                    [=](uint16_t a, uint16_t, uint16_t, uint16_t) {
                        return status_after_xor(a, 0xFFFF, 0x8000);
                    }});
    list.push_back({"status_register_after_xor_byte", "\txor.b\tr13, r12\n\tmov\tr2, r12",
                    [=](uint16_t a, uint16_t b, uint16_t, uint16_t) {
                        return status_after_xor(a & 0xFF, b & 0xFF, 0x80);
                    }});
    list.push_back({"jl_after_xor",
                    "\txor\tr13, r12\n\tjl\t.L1\n\tmov\t#0, r12\n\tret\n.L1:\n\tmov\t#1, r12",
                    [](uint16_t a, uint16_t b, uint16_t, uint16_t) {
                        uint16_t r = a ^ b;
                        bool n = r & 0x8000, v = a & b & 0x8000;
                        return n != v ? 1u : 0u;
                    }});
    // 4. @Rn+ as the target of a call or a branch steps Rn.
    list.push_back({"call_through_autoincrement",
                    "\tpush\tr9\n\tmov\t#.Ltable, r9\n\tcall\t@r9+\n\tsub\t#.Ltable, r9\n"
                    "\tmov\tr9, r12\n\tpop\tr9\n\tret\n.Lcallee:\n\tmov\t#7, r13\n\tret\n"
                    "\t.section\t.rodata,\"a\",@progbits\n.Ltable:\n\t.short\t.Lcallee\n\t.text",
                    [](uint16_t, uint16_t, uint16_t, uint16_t) { return u32(2, 7); }, 2});
    list.push_back({"branch_through_autoincrement",
                    "\tmov\t#.Ltable, r14\n\tbr\t@r14+\n.Ltarget:\n\tsub\t#.Ltable, r14\n"
                    "\tmov\tr14, r12\n\tret\n"
                    "\t.section\t.rodata,\"a\",@progbits\n.Ltable:\n\t.short\t.Ltarget\n\t.text",
                    [](uint16_t, uint16_t, uint16_t, uint16_t) { return 2u; }});
    // 5. PUSH of SP stores SP as it was before the push.
    list.push_back({"push_of_the_stack_pointer",
                    "\tpush\tr1\n\tpop\tr12\n\tsub\tr1, r12\n\tadd\tr13, r12",
                    [](uint16_t, uint16_t b, uint16_t, uint16_t) { return b; }});
    // 6. Signed division of -32768 by 1: the 8086's IDIV would trap.
    list.push_back({"divi_of_minus_32768", "\tmov\t#-32768, r12\n\tcall\t#__mspabi_divi",
                    [](uint16_t, uint16_t b, uint16_t, uint16_t) -> uint64_t {
                        int16_t d = static_cast<int16_t>(b);
                        if (d == 0) {
                            return 1;  // -1 or 1 against the dividend's sign
                        }
                        return static_cast<uint16_t>(-32768 / d);
                    }});
    list.push_back({"remi_of_minus_32768", "\tmov\t#-32768, r12\n\tcall\t#__mspabi_remi",
                    [](uint16_t, uint16_t b, uint16_t, uint16_t) -> uint64_t {
                        int16_t d = static_cast<int16_t>(b);
                        return static_cast<uint16_t>(d == 0 ? -32768 : -32768 % d);
                    }});
    auto divi = [](uint16_t a, uint16_t b) -> uint16_t {
        int32_t x = static_cast<int16_t>(a), y = static_cast<int16_t>(b);
        return static_cast<uint16_t>(y == 0 ? (x < 0 ? 1 : -1) : x / y);
    };
    list.push_back({"divi", "\tcall\t#__mspabi_divi",
                    [=](uint16_t a, uint16_t b, uint16_t, uint16_t) { return divi(a, b); }});
    list.push_back({"remi", "\tcall\t#__mspabi_remi",
                    [](uint16_t a, uint16_t b, uint16_t, uint16_t) -> uint64_t {
                        int32_t x = static_cast<int16_t>(a), y = static_cast<int16_t>(b);
                        return static_cast<uint16_t>(y == 0 ? x : x % y);
                    }});
    // 7. PUSH of R3, the constant generator, pushes 0.
    list.push_back({"push_of_r3", "\tpush\tr3\n\tpop\tr12",
                    [](uint16_t, uint16_t, uint16_t, uint16_t) { return 0u; }});
    // 8. BIC.B from a register into R8 or R9 (DI, SI).
    list.push_back({"bic_byte_into_si",
                    "\tpush\tr9\n\tmov\tr12, r9\n\tcmp\tr13, r14\n\tbic.b\tr13, r9\n"
                    "\tmov\tr9, r12\n\tmov\t#0, r13\n\tadc\tr13\n\tpop\tr9",
                    [](uint16_t a, uint16_t b, uint16_t c, uint16_t) {
                        return u32(a & ~b & 0xFF, c >= b ? 1 : 0);
                    },
                    2});
    list.push_back({"bic_byte_into_di_from_memory",
                    "\tpush\tr8\n\tmov\tr12, r8\n\tbic.b\tr14, r8\n\tmov\tr8, r12\n\tpop\tr8",
                    [](uint16_t a, uint16_t, uint16_t c, uint16_t) { return a & ~c & 0xFF; }});
    // 9. Every helper clang 14 calls for 32- and 64-bit integers.
    auto u = [](uint16_t a, uint16_t b) { return u32(a, b); };
    auto s32 = [](uint16_t a, uint16_t b) { return static_cast<int32_t>(u32(a, b)); };
    auto add = [&](const char* name, std::string body, Meaning m, int words) {
        list.push_back({name, std::move(body), std::move(m), words});
    };
    // A 64-bit helper called as clang calls it (call_64).
    auto add64 = [&](const char* name, const char* helper, Meaning m) {
        list.push_back({name, call_64(helper), std::move(m), 4, true});
    };
    add64("mpyll", "__mspabi_mpyll", [](uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
        return u64(a, b, c, d) * other64(a, b, c, d);
    });
    // Shift counts 0 to 31 (more is undefined in C++); R14 is the count.
    std::string count32 = "\tand\t#31, r14\n";
    add(
        "slll", count32 + "\tcall\t#__mspabi_slll",
        [=](uint16_t a, uint16_t b, uint16_t c, uint16_t) { return u(a, b) << (c & 31); }, 2);
    add(
        "srll", count32 + "\tcall\t#__mspabi_srll",
        [=](uint16_t a, uint16_t b, uint16_t c, uint16_t) { return u(a, b) >> (c & 31); }, 2);
    add(
        "sral", count32 + "\tcall\t#__mspabi_sral",
        [=](uint16_t a, uint16_t b, uint16_t c, uint16_t) {
            return static_cast<uint32_t>(s32(a, b) >> (c & 31));
        },
        2);
    // 64-bit shifts: the count is R15's low six bits, kept in `count` first.
    std::string count64 = "\tmov\tr15, &count\n\tand\t#63, &count\n";
    add(
        "ashldi3", count64 + shift_64("__ashldi3"),
        [](uint16_t a, uint16_t b, uint16_t c, uint16_t d) { return u64(a, b, c, d) << (d & 63); },
        4);
    add(
        "lshrdi3", count64 + shift_64("__lshrdi3"),
        [](uint16_t a, uint16_t b, uint16_t c, uint16_t d) { return u64(a, b, c, d) >> (d & 63); },
        4);
    add(
        "ashrdi3", count64 + shift_64("__ashrdi3"),
        [](uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
            return static_cast<uint64_t>(static_cast<int64_t>(u64(a, b, c, d)) >> (d & 63));
        },
        4);
    // 32-bit division: R12:R13 by R14:R15. A zero divisor gives all ones
    // (against the dividend's sign when signed) and the dividend as remainder.
    add(
        "divul", "\tcall\t#__mspabi_divul",
        [=](uint16_t a, uint16_t b, uint16_t c, uint16_t d) -> uint64_t {
            return u(c, d) == 0 ? 0xFFFFFFFFu : u(a, b) / u(c, d);
        },
        2);
    add(
        "remul", "\tcall\t#__mspabi_remul",
        [=](uint16_t a, uint16_t b, uint16_t c, uint16_t d) -> uint64_t {
            return u(c, d) == 0 ? u(a, b) : u(a, b) % u(c, d);
        },
        2);
    add(
        "divli", "\tcall\t#__mspabi_divli",
        [=](uint16_t a, uint16_t b, uint16_t c, uint16_t d) -> uint64_t {
            int64_t x = s32(a, b), y = s32(c, d);
            return static_cast<uint32_t>(y == 0 ? (x < 0 ? 1 : -1) : x / y);
        },
        2);
    add(
        "remli", "\tcall\t#__mspabi_remli",
        [=](uint16_t a, uint16_t b, uint16_t c, uint16_t d) -> uint64_t {
            int64_t x = s32(a, b), y = s32(c, d);
            return static_cast<uint32_t>(y == 0 ? x : x % y);
        },
        2);
    // 64-bit division: R8:R11 by R12:R15.
    auto x64 = [](uint16_t a, uint16_t b, uint16_t c, uint16_t d) { return u64(a, b, c, d); };
    auto y64 = [](uint16_t a, uint16_t b, uint16_t c, uint16_t d) { return other64(a, b, c, d); };
    add64("divull", "__mspabi_divull",
          [=](uint16_t a, uint16_t b, uint16_t c, uint16_t d) -> uint64_t {
              uint64_t y = y64(a, b, c, d);
              return y == 0 ? ~0ull : x64(a, b, c, d) / y;
          });
    add64("remull", "__mspabi_remull",
          [=](uint16_t a, uint16_t b, uint16_t c, uint16_t d) -> uint64_t {
              uint64_t y = y64(a, b, c, d);
              return y == 0 ? x64(a, b, c, d) : x64(a, b, c, d) % y;
          });
    add64("divlli", "__mspabi_divlli",
          [=](uint16_t a, uint16_t b, uint16_t c, uint16_t d) -> uint64_t {
              auto x = static_cast<int64_t>(x64(a, b, c, d));
              auto y = static_cast<int64_t>(y64(a, b, c, d));
              if (y == 0) {
                  return static_cast<uint64_t>(x < 0 ? 1 : -1);
              }
              if (y == -1) {
                  return 0 - static_cast<uint64_t>(x);  // INT64_MIN / -1 wraps
              }
              return static_cast<uint64_t>(x / y);
          });
    add64("remlli", "__mspabi_remlli",
          [=](uint16_t a, uint16_t b, uint16_t c, uint16_t d) -> uint64_t {
              auto x = static_cast<int64_t>(x64(a, b, c, d));
              auto y = static_cast<int64_t>(y64(a, b, c, d));
              return static_cast<uint64_t>(y == 0 ? x : y == -1 ? 0 : x % y);
          });
    // What csmith found: clang keeps values in R8 to R10 across a 64-bit
    // division as across any call, and the remainder once came back there.
    // (5 * 2^32 + 7 * 2^16 + 100) % 3 = 1 in R12; R8 = 100 in R13, and
    // R9 + R10 = 12 in R14.
    list.push_back(
        {"remull_keeps_r8_to_r10",
         "\tpush\tr10\n\tpush\tr9\n\tpush\tr8\n\tmov\t#100, r8\n\tmov\t#7, r9\n"
         "\tmov\t#5, r10\n\tclr\tr11\n\tmov\t#3, r12\n\tclr\tr13\n\tclr\tr14\n"
         "\tclr\tr15\n\tcall\t#__mspabi_remull\n\tmov\tr8, r13\n\tadd\tr9, r10\n"
         "\tmov\tr10, r14\n\tpop\tr8\n\tpop\tr9\n\tpop\tr10",
         [](uint16_t, uint16_t, uint16_t, uint16_t) -> uint64_t { return u64(1, 100, 12, 0); }, 3});
    // 10. memmove, memcpy and memset on the 8-byte buffer filled with R12 to
    // R15, the buffer read back into them: overlapping both ways, apart, and
    // a fill; the counts come from an argument.
    auto on_buffer = [](uint16_t a, uint16_t b, uint16_t c, uint16_t d,
                        const std::function<void(uint8_t*)>& change) {
        uint8_t bytes[8];
        const uint16_t words[4] = {a, b, c, d};
        for (int i = 0; i < 8; ++i) {
            bytes[i] = static_cast<uint8_t>(words[i / 2] >> (i % 2 * 8));
        }
        change(bytes);
        uint64_t r = 0;
        for (int i = 7; i >= 0; --i) {
            r = r << 8 | bytes[i];
        }
        return r;
    };
    const std::string fill =
        "\tmov\tr12, &buffer\n\tmov\tr13, &buffer+2\n\tmov\tr14, &buffer+4\n"
        "\tmov\tr15, &buffer+6\n";
    const std::string read_back =
        "\tmov\t&buffer, r12\n\tmov\t&buffer+2, r13\n"
        "\tmov\t&buffer+4, r14\n\tmov\t&buffer+6, r15";
    struct Move {
        const char* name;
        const char* helper;
        int to, from, most;  // offsets in the buffer, the largest count
    };
    for (Move m : {Move{"memmove_up", "memmove", 1, 0, 7}, Move{"memmove_down", "memmove", 0, 3, 5},
                   Move{"memcpy", "memcpy", 4, 0, 4}}) {
        list.push_back(
            {m.name,
             fill + "\tmov\tr15, r14\n\tand\t#7, r14\n\tcmp\t#" + std::to_string(m.most + 1) +
                 ", r14\n\tjlo\t.L1\n\tmov\t#" + std::to_string(m.most) +
                 ", r14\n.L1:\n\tmov\t#buffer+" + std::to_string(m.to) + ", r12\n\tmov\t#buffer+" +
                 std::to_string(m.from) + ", r13\n\tcall\t#" + m.helper + "\n" + read_back,
             [=](uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
                 return on_buffer(a, b, c, d, [&](uint8_t* bytes) {
                     size_t n = std::min(d & 7, m.most);
                     memmove(bytes + m.to, bytes + m.from, n);
                 });
             },
             4});
    }
    // 11. The stack read through BP after the status word's routine, which
    // keeps BP: a run of zero stores before that call once went through BP
    // as if the call ended BP's use (a csmith program's checksum differed).
    list.push_back({"stack_read_after_zero_stores_and_the_status_word",
                    "\tpush\tr12\n\tpush\tr13\n\tmov\t0(r1), r12\n\tmov\t#buffer, r13\n"
                    "\tclr\t0(r13)\n\tclr\t2(r13)\n\tcmp\t#5, r12\n\tmov\tr2, r14\n"
                    "\tmov\t2(r1), r12\n\tadd\t#4, r1",
                    [](uint16_t a, uint16_t, uint16_t, uint16_t) { return a; }});
    // 12. A service number ORed into the high byte of a zero-extended byte.
    list.push_back({"service_number_ored_into_a_bytes_high_byte",
                    "\tmov.b\tr12, r12\n\tbis\t#2304, r12",
                    [](uint16_t a, uint16_t, uint16_t, uint16_t) { return (a & 0xFFu) | 0x900u; }});
    list.push_back({"memset",
                    fill +
                        "\tmov\tr15, r14\n\tand\t#3, r14\n\tmov\tr12, r13\n"
                        "\tmov\t#buffer+3, r12\n\tcall\t#memset\n" +
                        read_back,
                    [=](uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
                        return on_buffer(a, b, c, d, [&](uint8_t* bytes) {
                            memset(bytes + 3, a & 0xFF, d & 3);
                        });
                    },
                    4});
    return list;
}

std::vector<uint16_t> edge_values() {
    return {0, 1, 2, 0x7F, 0x80, 0xFF, 0x1234, 0x7FFF, 0x8000, 0x8001, 0xFFFE, 0xFFFF};
}

// Calls `f` with R4 to R7 set to marks; `kept` says whether they, and R8 to
// R10 as the arguments R12 to R14 that the body moved there, came back.
Msp430Registers call_keeping_r4_to_r10(TranslatedProgram& program, const Msp430Registers& in,
                                       bool& kept) {
    uint16_t r[16] = {0,      0,      0,      0,      0x4444, 0x5555, 0x6666, 0x7777,
                      0x8888, 0x9999, 0xAAAA, 0xBBBB, in.r12, in.r13, in.r14, in.r15};
    kept = program.call_all("f", r) && r[4] == 0x4444 && r[5] == 0x5555 && r[6] == 0x6666 &&
           r[7] == 0x7777 && r[8] == in.r12 && r[9] == in.r13 && r[10] == in.r14;
    return {r[12], r[13], r[14], r[15]};
}

TEST(FaultCases, EachBuildsAndComputesWhatTheMsp430Computes) {
    std::mt19937 random(430);
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        TranslatedProgram program;
        std::string text = std::string("\t.section\t.bss,\"aw\",@nobits\nbuffer:\n\t.zero\t8\n") +
                           "count:\n\t.zero\t2\n\t.text\n\t.globl\tf\nf:\n" + c.body + "\n\tret\n";
        if (!program.build(text, std::string("fault_") + c.name)) {
            ADD_FAILURE() << c.name << " does not build: " << program.error();
            continue;
        }
        std::vector<Msp430Registers> inputs;
        for (uint16_t a : edge_values()) {
            for (uint16_t b : edge_values()) {
                inputs.push_back(
                    {a, b, static_cast<uint16_t>(b ^ 0x8001), static_cast<uint16_t>(a - b)});
                inputs.push_back({a, 0, b, 0});  // small 64-bit values and divisors
                inputs.push_back({a, b, 0, 0});
                inputs.push_back({0, 0, a, b});
            }
        }
        for (int n = 0; n < 400; ++n) {
            inputs.push_back({static_cast<uint16_t>(random()), static_cast<uint16_t>(random()),
                              static_cast<uint16_t>(random()), static_cast<uint16_t>(random())});
        }
        int failures = 0;
        for (const Msp430Registers& in : inputs) {
            bool kept = false;
            Msp430Registers out = c.operands_in_r8 ? call_keeping_r4_to_r10(program, in, kept)
                                                   : program.call("f", in, &kept);
            uint64_t got = u64(out.r12, out.r13, out.r14, out.r15);
            uint64_t want = c.meaning(in.r12, in.r13, in.r14, in.r15);
            if (c.words < 4) {
                uint64_t mask = (1ull << (16 * c.words)) - 1;
                got &= mask;
                want &= mask;
            }
            if ((got != want || !kept) && ++failures <= 3) {
                ADD_FAILURE() << c.name << " with r12=" << std::hex << in.r12 << " r13=" << in.r13
                              << " r14=" << in.r14 << " r15=" << in.r15 << ": got " << got
                              << ", want " << want
                              << (kept ? ""
                                       : " (registers or stack not kept, or 8086 fault: " +
                                             program.only_on_later_processors() + ")");
            }
        }
    }
}

// The routines of the runtime that clang calls: every global name in it but
// the translator's own (__msp430_...).
std::vector<std::string> runtime_helpers() {
    std::ifstream in(RUNTIME_SOURCE);
    std::vector<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string directive, name;
        words >> directive >> name;
        if ((directive == "ROUTINE" || directive == ".globl") && name.rfind("__msp430_", 0) != 0) {
            names.push_back(name);
        }
    }
    return names;
}

// Clang keeps values in R4 to R10 across every call, the runtime's
// included: each helper, called with them set and operands of its kind in
// R11 to R15, must leave them as they were.
TEST(FaultCases, EveryRuntimeHelperKeepsR4ToR10) {
    const std::vector<std::string> helpers = runtime_helpers();
    // A helper added to the runtime is checked here too; this count says the
    // list was read.
    EXPECT_EQ(helpers.size(), 24u);
    std::string text = "\t.section\t.bss,\"aw\",@nobits\nbuffer:\n\t.zero\t32\n\t.text\n";
    for (const std::string& name : helpers) {
        // The 64-bit shifts take their count on the stack.
        text += "\t.globl\tcall_" + name + "\ncall_" + name + ":\n\tpush\t#13\n\tcall\t#" + name +
                "\n\tadd\t#2, r1\n\tret\n";
    }
    TranslatedProgram program;
    ASSERT_TRUE(program.build(text, "runtime_helpers")) << program.error();
    std::mt19937 random(1010);
    for (const std::string& name : helpers) {
        bool memory = name.rfind("mem", 0) == 0;
        for (int n = 0; n < 50; ++n) {
            uint16_t r[16] = {};
            for (int i = 4; i <= 15; ++i) {
                r[i] = static_cast<uint16_t>(random());
            }
            if (memory) {  // to, from (or the value), and a count within the buffer
                r[12] = program.symbol("buffer");
                r[13] = static_cast<uint16_t>(r[12] + (r[13] & 15));
                r[14] &= 15;
            } else if (name.rfind("__mspabi_s", 0) == 0) {
                r[14] &= 31;  // the 32-bit shifts' count
            }
            uint16_t before[16];
            std::copy(r, r + 16, before);
            ASSERT_TRUE(program.call_all("call_" + name, r))
                << name << " did not return (" << program.only_on_later_processors() << ")";
            for (int i = 4; i <= 10; ++i) {
                EXPECT_EQ(r[i], before[i]) << name << " changed R" << i;
            }
        }
    }
}

}  // namespace
