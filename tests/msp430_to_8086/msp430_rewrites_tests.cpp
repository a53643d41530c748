// The rewrites of the MSP430 lines before translation: where they apply, and
// the cases where swapping the operands would change a value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msp430_rewrites.h"

namespace {

using namespace msp430_to_8086;

// The lines' sources, "#1 r13" for "mov #1, r12" then "add r13, r12".
std::string sources(const std::string& text) {
    std::vector<Line> lines;
    std::string error;
    EXPECT_TRUE(parse_lines(text, lines, error)) << error;
    immediates_added_last(lines);
    std::string out;
    for (const Line& l : lines) {
        if (l.kind == Line::INSTRUCTION && !l.operands.empty()) {
            const Operand& src = l.operands[0];
            out += (out.empty() ? "" : " ") + std::string(l.byte ? "b:" : "") +
                   (src.kind == Operand::IMMEDIATE ? "#" + src.expr
                    : src.kind == Operand::REGISTER ? "r" + std::to_string(src.reg)
                                                     : src.expr);
        }
    }
    return out;
}

TEST(Msp430Rewrites, AnImmediateIsAddedAfterTheOtherOperandIsLoaded) {
    EXPECT_EQ(sources("\tmov\t#1, r12\n\tadd\tr13, r12\n"), "r13 #1");
    EXPECT_EQ(sources("\tmov.b\t#1, r12\n\tadd.b\t&counter, r12\n"), "b:counter b:#1");
    // A word load before a byte add: the add's width for both.
    EXPECT_EQ(sources("\tmov\t#1, r12\n\tadd.b\t2(r13), r12\n"), "b:2 b:#1");
    EXPECT_EQ(sources("\tmov\t#127, r12\n\tand\t&mask, r12\n"), "mask #127");
    EXPECT_EQ(sources("\tmov.b\t#1, r12\n\txor.b\tr13, r12\n"), "b:r13 b:#1");
    EXPECT_EQ(sources("\tmov\t#256, r12\n\tbis\tr13, r12\n"), "r13 #256");
}

TEST(Msp430Rewrites, OperandsStayWhereTheSwapWouldChangeAValue) {
    for (const char* kept : {
             "\tmov\t#1, r12\n\tadd\t2(r12), r12\n",    // the source is read through Rd
             "\tmov\t#1, r12\n\tadd\tr12, r12\n",       // the source is Rd
             "\tmov.b\t#-1, r12\n\tadd\tr13, r12\n",    // the byte load's value is not -1
             "\tmov\t#1, r12\n\tadd\t@r13+, r12\n",     // reading the source changes R13
             "\tmov\t#1, r12\n\tadd\tr2, r12\n",        // the status register
             "\tmov\t#1, r12\n.L1:\n\tadd\tr13, r12\n",  // another way into the add
             "\tmov\t#1, r12\n\tadd\tr13, r14\n",       // another destination
             "\tmov\t#1, r12\n\tsub\tr13, r12\n",       // not commutative
             "\tmov\t#1, r12\n\tbic\tr13, r12\n",
         }) {
        std::vector<Line> lines, before;
        std::string error;
        ASSERT_TRUE(parse_lines(kept, lines, error)) << error;
        before = lines;
        immediates_added_last(lines);
        ASSERT_EQ(lines.size(), before.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            ASSERT_EQ(lines[i].operands.size(), before[i].operands.size()) << kept;
            for (size_t k = 0; k < lines[i].operands.size(); ++k) {
                EXPECT_EQ(lines[i].operands[k].kind, before[i].operands[k].kind) << kept;
                EXPECT_EQ(lines[i].operands[k].reg, before[i].operands[k].reg) << kept;
                EXPECT_EQ(lines[i].operands[k].expr, before[i].operands[k].expr) << kept;
            }
            EXPECT_EQ(lines[i].byte, before[i].byte) << kept;
        }
    }
}

}  // namespace
