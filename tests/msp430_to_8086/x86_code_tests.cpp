// The translator's 8086 lines: each operand form read into its fields and
// printed back as it was written, texts that are no instruction of the
// translation refused, and the size rules matching on fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "x86_code.h"
#include "x86_peephole.h"

namespace {

using namespace msp430_to_8086;

X86Line read(const std::string& text) {
    X86Line line;
    EXPECT_TRUE(parse_instruction(text, line)) << text;
    return line;
}

std::vector<X86Line> lines(const std::vector<std::string>& texts) {
    std::vector<X86Line> out;
    for (const std::string& t : texts) {
        out.push_back(read(t));
    }
    return out;
}

TEST(X86Code, OperandsAreReadIntoTheirFields) {
    X86Line l = read("movw %ds:foo+2(%bp,%si), %al");
    EXPECT_EQ(l.opcode, Opcode::MOV);
    EXPECT_EQ(l.width, Width::WORD);
    ASSERT_EQ(l.operands.size(), 2u);
    const X86Operand& m = l.from();
    EXPECT_EQ(m.kind, X86Operand::MEMORY);
    EXPECT_TRUE(m.ds_override);
    EXPECT_EQ(m.value, "foo+2");
    EXPECT_EQ(m.base, X86::BP);
    EXPECT_EQ(m.index, X86::SI);
    EXPECT_TRUE(l.to().is_register(X86::AX, Part::LOW));

    X86Line j = read("jmp *%bx");
    EXPECT_TRUE(j.from().indirect);
    EXPECT_TRUE(j.from().is_word_register(X86::BX));
    EXPECT_EQ(read("call __mspabi_mpyi").from().kind, X86Operand::TARGET);
    EXPECT_EQ(read("call *__msp430_r14").from().kind, X86Operand::MEMORY);
    EXPECT_EQ(read("subb $(~(x)), %bh").from(), immediate("(~(x))"));
    EXPECT_EQ(read("sbbb %bl, %ch").opcode, Opcode::SBB);
    EXPECT_EQ(read("jnc .L1").width, Width::NONE);
}

TEST(X86Code, EachFormPrintsBackAsWritten) {
    for (const char* text :
         {"movw %sp, %bp", "movb $0, __msp430_r14+1", "orb $8, 1(%bp)", "leaw 2(%si), %si",
          "xchgb %dh, %dl", "pushf", "cbw", "jmp __msp430_return_r8", "testw $0xFFFF, -4(%bx)",
          "call *2(%di)", "popw __msp430_r4"}) {
        EXPECT_EQ(print({read(text)}), std::string("\t") + text + "\n");
    }
}

TEST(X86Code, TextsThatAreNoInstructionOfTheTranslationAreRefused) {
    X86Line l;
    for (const char* text : {"movq %ax, %bx", "movw %eax, %bx", "movw (%al), %bx",
                             "movw 2(%bx, %bx)", "frob %ax", "movw %ax,%bx", "movw 2(%bx"}) {
        EXPECT_FALSE(parse_instruction(text, l)) << text;
    }
}

TEST(X86Peephole, RulesMatchOnFieldsNotSpelling) {
    // A store and a reload of the same word, and a compare with 0.
    EXPECT_EQ(print(peephole(
                  lines({"movw %ax, __msp430_r14", "movw __msp430_r14, %dx", "cmpb $0, %dl"}))),
              "\tmovw %ax, __msp430_r14\n\tmovw %ax, %dx\n\ttestb %dl, %dl\n");
    // The same names in other places are left alone: the reload is of
    // another word, the compare is of memory.
    std::vector<X86Line> other =
        lines({"movw %ax, __msp430_r14", "movw __msp430_r15, %dx", "cmpb $0, 2(%bx)"});
    EXPECT_EQ(print(peephole(other)), print(other));
    // A BL byte into a memory home and its high byte cleared: one word store.
    EXPECT_EQ(print(peephole(lines({"movb %bl, __msp430_r7", "movb $0, __msp430_r7+1"}))),
              "\tmovb $0, %bh\n\tmovw %bx, __msp430_r7\n");
    EXPECT_EQ(
        print(peephole(lines({"popw __msp430_r7", "popw %di", "popw %si", "popw %cx", "ret"}))),
        "\tjmp __msp430_return_r7\n");
}

}  // namespace
