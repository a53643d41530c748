// Constants known along straight-line code: a register byte's or a memory
// home's value moved into it again is dropped, and kept wherever something
// between may have changed it (the machine layer's routines that the rule
// lets keep the homes are held to machine.S in leaf_routines_tests.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "x86_code.h"
#include "x86_known_values.h"
#include "x86_lines.h"

namespace {

using namespace msp430_to_8086;

using Rule = std::vector<X86Line> (*)(const std::vector<X86Line>&);

// Whether the rule drops the line `at` of `texts` and keeps every other.
testing::AssertionResult drops(Rule rule, const std::vector<std::string>& texts, size_t at) {
    std::vector<X86Line> code = lines(texts);
    std::vector<X86Line> expected = code;
    expected.erase(expected.begin() + static_cast<long>(at));
    std::string got = print(rule(code));
    if (got == print(expected)) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "got\n" << got;
}

testing::AssertionResult keeps(Rule rule, const std::vector<std::string>& texts) {
    std::vector<X86Line> code = lines(texts);
    std::string got = print(rule(code));
    if (got == print(code)) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "got\n" << got;
}

TEST(KnownValues, ARegisterByteLoadedWithWhatItHoldsIsDropped) {
    struct Case {
        std::vector<std::string> code;
        size_t dropped;
    };
    const Case cases[] = {
        {{"movb $0, %ah", "cmpb $36, %al", "je .L1", "movb $0, %ah", "call f"}, 3},
        {{"xorw %dx, %dx", "movw $3, %ax", "movb $0, %dh"}, 2},
        {{"movw $0x0900, %bx", "movb $9, %bh"}, 1},
        {{"movw $-1, %cx", "addb $1, %al", "movw $65535, %cx"}, 2},
        {{"movb $7, %dl", "movb $0, %dh", "movw $7, %dx"}, 2},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(drops(drop_repeated_constants, c.code, c.dropped)) << c.code[c.dropped];
    }
    // Kept: the byte written between (a move into the other half is no
    // write of it), a label, a call or a jump between, another value, a
    // symbol, the other half, a register the rule does not follow.
    for (const std::vector<std::string>& kept :
         {std::vector<std::string>{"movb $0, %ah", "movb (%bx), %ah", "movb $0, %ah"},
          {"movb $0, %ah", "incw %ax", "movb $0, %ah"},
          {"movb $0, %ah", "cbw", "movb $0, %ah"},
          {"xorw %ax, %ax", "xchgb %ah, %al", "movb $0, %ah"},
          {"movb $0, %ah", ".L1:", "movb $0, %ah"},
          {"movb $0, %dh", "call f", "movb $0, %dh"},
          {"movb $0, %dh", "jmp .L1", "movb $0, %dh"},
          {"movw $1, %ax", "movw $2, %ax"},
          {"movw $x, %ax", "movw $x, %ax"},
          {"movb $0, %al", "movb $0, %ah"},
          {"movw $0, %si", "movw $0, %si"},
          {"xorw %ax, %dx", "movw $0, %dx"}}) {
        EXPECT_TRUE(keeps(drop_repeated_constants, kept)) << kept[1];
    }
}

// A function of the file that reads R14's home and returns, and a caller.
std::vector<std::string> with_callee(const std::vector<std::string>& callee,
                                     const std::vector<std::string>& caller) {
    std::vector<std::string> code = {".type g,@function", "g:"};
    code.insert(code.end(), callee.begin(), callee.end());
    code.push_back(".type h,@function");
    code.push_back("h:");
    code.insert(code.end(), caller.begin(), caller.end());
    return code;
}

TEST(KnownValues, AHomeStoredWithWhatItHoldsIsDropped) {
    const std::vector<std::string> reads = {"movw __msp430_r14, %ax", "ret"};
    const std::vector<std::string> again = {"movw $1, __msp430_r14", "call g",
                                            "movw $1, __msp430_r14", "ret"};
    struct Case {
        std::vector<std::string> code;
        size_t dropped;
    };
    const Case cases[] = {
        // across a call of a function that only reads it
        {with_callee(reads, again), 8},
        // through BX cleared, along straight-line code
        {{"xorw %bx, %bx", "movw %bx, __msp430_r15", "movw $0, %ax", "movw $0, __msp430_r15"}, 3},
        // a function that calls a machine-layer routine keeping the homes
        {with_callee({"call _ZN2pc10call_videoEtttt", "ret"}, again), 8},
        // one that writes another home
        {with_callee({"movw %ax, __msp430_r15", "ret"}, again), 8},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(drops(drop_repeated_home_stores, c.code, c.dropped)) << c.code[c.dropped];
    }
    // Kept where the called function may write the home: itself, a byte of
    // it, through a routine outside the file, a function it jumps to, a
    // call through an operand, or by running on past its end.
    for (const std::vector<std::string>& callee :
         {std::vector<std::string>{"movw %ax, __msp430_r14", "ret"},
          {"movb $0, __msp430_r14+1", "ret"},
          {"incw __msp430_r14", "ret"},
          {"xchgw %cx, __msp430_r14", "ret"},
          {"call elsewhere", "ret"},
          {"jmp elsewhere"},
          {"call *%bx", "ret"},
          {"movw %ax, %dx"}}) {
        EXPECT_TRUE(keeps(drop_repeated_home_stores, with_callee(callee, again))) << callee[0];
    }
    // ... and where the caller's own way changes or leaves the line.
    for (const std::vector<std::string>& kept :
         {std::vector<std::string>{"movw $1, __msp430_r14", "call elsewhere",
                                   "movw $1, __msp430_r14"},
          {"movw $1, __msp430_r14", ".L1:", "movw $1, __msp430_r14"},
          {"movw $1, __msp430_r14", "popw __msp430_r14", "movw $1, __msp430_r14"},
          {"movw $1, __msp430_r14", "movb %al, __msp430_r14", "movw $1, __msp430_r14"},
          {"movw $1, __msp430_r14", "movw $2, __msp430_r14"},
          {"movw $1, __msp430_r14", "movw $1, __msp430_r15"},
          {"movw $.+3, __msp430_r14", "movw $.+3, __msp430_r14"},
          {"xorw %bx, %bx", "movw %bx, __msp430_r14", "incw %bx", "movw %bx, __msp430_r14"},
          {"movw $0, __msp430_r14", "call g", "movw $0, __msp430_r14"}}) {
        EXPECT_TRUE(keeps(drop_repeated_home_stores, kept)) << kept[1];
    }
}

}  // namespace
