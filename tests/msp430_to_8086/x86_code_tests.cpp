// The translator's 8086 lines: each operand form read into its fields and
// printed back as it was written, texts that are no instruction of the
// translation refused, and the size rules matching on fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "x86_code.h"
#include "x86_copies.h"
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

namespace {

std::vector<X86Line> peephole_default(const std::vector<X86Line>& code) {
    return peephole(code);
}

std::string after(std::vector<X86Line> (*rule)(const std::vector<X86Line>&),
                  const std::vector<std::string>& texts) {
    std::vector<X86Line> code;
    for (const std::string& t : texts) {
        if (t.back() == ':') {
            X86Line label;
            label.kind = X86Line::LABEL;
            label.text = t.substr(0, t.size() - 1);
            code.push_back(label);
        } else {
            code.push_back(read(t));
        }
    }
    return print(rule(code));
}

std::vector<X86Line> copies(const std::vector<X86Line>& code) {
    return forward_copies(code);
}

std::vector<X86Line> copies_in_compares(const std::vector<X86Line>& code) {
    return forward_copies(code, true);
}

TEST(X86Copies, WhatBxAndTheHomesHoldIsUsedUntilItChanges) {
    // BX still holds CX: the second move goes; the home is read from BX.
    EXPECT_EQ(after(copies, {"movw %cx, %bx", "movb $0, 0(%bx)", "movw %cx, %bx",
                             "movw %bx, __msp430_r14", "addw __msp430_r14, %ax"}),
              "\tmovw %cx, %bx\n\tmovb $0, 0(%bx)\n\tmovw %bx, __msp430_r14\n\taddw %bx, %ax\n");
    // Forgotten where the source, the holder or a byte of the home changes,
    // at a label and after a call.
    for (const std::vector<std::string>& kept :
         {std::vector<std::string>{"movw %cx, %bx", "incw %cx", "movw %cx, %bx"},
          {"movw %cx, %bx", "movb 0(%bx), %bl", "movw %cx, %bx"},
          {"movw %cx, %bx", ".L1:", "movw %cx, %bx"},
          {"movw %ax, __msp430_r14", "movb $0, __msp430_r14+1", "movw __msp430_r14, %dx"},
          {"movw %ax, __msp430_r14", "call f", "movw __msp430_r14, %dx"},
          {"movw %sp, %bp", "pushw %ax", "movw %sp, %bp"}}) {
        std::string text;
        for (const std::string& t : kept) {
            text += (t.back() == ':' ? "" : "\t") + t + "\n";
        }
        EXPECT_EQ(after(copies, kept), text) << kept[1];
    }
}

TEST(X86Copies, ACompareWithAHomeARegisterHoldsComparesTheRegister) {
    EXPECT_EQ(after(copies_in_compares,
                    {"movw %bx, __msp430_r14", "movw $80, %dx", "cmpw $0, __msp430_r14"}),
              "\tmovw %bx, __msp430_r14\n\tmovw $80, %dx\n\tcmpw $0, %bx\n");
    EXPECT_EQ(after(copies_in_compares, {"movw %cx, __msp430_r7", "testw %ax, __msp430_r7"}),
              "\tmovw %cx, __msp430_r7\n\ttestw %ax, %cx\n");
    // Kept: the holder changed between, a byte compare, a label between,
    // and without the rule.
    for (const std::vector<std::string>& kept :
         {std::vector<std::string>{"movw %bx, __msp430_r14", "incw %bx", "cmpw $0, __msp430_r14"},
          {"movw %bx, __msp430_r14", "movb $1, %bl", "cmpw $0, __msp430_r14"},
          {"movw %bx, __msp430_r14", "cmpb $0, __msp430_r14"},
          {"movw %bx, __msp430_r14", ".L1:", "cmpw $0, __msp430_r14"}}) {
        std::vector<X86Line> code;
        for (const std::string& t : kept) {
            X86Line label;
            label.kind = X86Line::LABEL;
            label.text = t.substr(0, t.size() - 1);
            code.push_back(t.back() == ':' ? label : read(t));
        }
        EXPECT_EQ(print(forward_copies(code, true)), print(code)) << kept[1];
    }
    EXPECT_EQ(after(copies, {"movw %bx, __msp430_r14", "cmpw $0, __msp430_r14"}),
              "\tmovw %bx, __msp430_r14\n\tcmpw $0, __msp430_r14\n");
}

TEST(X86Copies, AStoreToAHomeGoesOnlyWhereItIsOverwrittenUnread) {
    EXPECT_EQ(after(drop_dead_home_stores,
                    {"movw %bx, __msp430_r14", "movw %bx, %dx", "movw $1, __msp430_r14"}),
              "\tmovw %bx, %dx\n\tmovw $1, __msp430_r14\n");
    for (const std::vector<std::string>& kept :
         {std::vector<std::string>{"movw %bx, __msp430_r14", "addw __msp430_r14, %ax",
                                   "movw $1, __msp430_r14"},
          {"movw %bx, __msp430_r14", "movb __msp430_r14+1, %al", "movw $1, __msp430_r14"},
          {"movw %bx, __msp430_r14", "je .L1", "movw $1, __msp430_r14"},
          {"movw %bx, __msp430_r14", "ret"}}) {
        std::vector<X86Line> code = lines(kept);
        EXPECT_EQ(print(drop_dead_home_stores(code)), print(code)) << kept[1];
    }
}

std::vector<X86Line> high_bytes(const std::vector<X86Line>& code) {
    return drop_unread_high_bytes(code);
}

std::vector<X86Line> high_bytes_into_calls(const std::vector<X86Line>& code) {
    return drop_unread_high_bytes(code, true);
}

TEST(X86Copies, AClearedHighByteStaysWhereSomeWayReadsIt) {
    // Written whole on every way before it is read: dropped.
    EXPECT_EQ(after(high_bytes, {"movb $0, %dh", "testb %dl, %dl", "je .L1", "movw %ax, %dx", "ret",
                                 ".L1:", "movw $0, %dx", "ret"}),
              "\ttestb %dl, %dl\n\tje .L1\n\tmovw %ax, %dx\n\tret\n.L1:\n\tmovw $0, %dx\n\tret\n");
    // Read on the jump's way, by a return, or by a call.
    for (const std::vector<std::string>& kept :
         {std::vector<std::string>{"movb $0, %dh", "je .L1", "movw %ax, %dx", "ret",
                                   ".L1:", "addw %dx, %ax", "ret"},
          {"movb $0, %ah", "ret"},
          {"movb $0, %dh", "call f"},
          {"movb $0, %dh", "jmp elsewhere"}}) {
        std::string once = after(high_bytes, kept);
        EXPECT_NE(once.find(print({read(kept[0])})), std::string::npos) << kept[1];
    }
}

TEST(X86Copies, AHighByteTheCalledFunctionWritesFirstIsDropped) {
    const std::vector<std::string> call = {"movb $0, %ah", "call f", "ret", "f:"};
    auto with = [&](std::vector<std::string> callee) {
        std::vector<std::string> code = call;
        code.insert(code.end(), callee.begin(), callee.end());
        return code;
    };
    // f writes AH (as a byte, or AX whole after a branch) before it reads it.
    for (const std::vector<std::string>& callee :
         {std::vector<std::string>{"movb %al, %dl", "movb $1, %ah", "ret"},
          {"testb %al, %al", "je .L1", "movw $0, %ax", "ret", ".L1:", "movb $2, %ah", "ret"}}) {
        std::string once = after(high_bytes_into_calls, with(callee));
        EXPECT_EQ(once.find("movb $0, %ah"), std::string::npos) << once;
    }
    // Kept where f reads it, calls out or returns before writing it on one
    // way, where the callee is not in the file, and without the rule.
    for (const std::vector<std::string>& callee :
         {std::vector<std::string>{"movw %ax, %dx", "ret"},
          {"pushw %ax", "movb $1, %ah", "ret"},
          {"call g", "movb $1, %ah", "ret"},
          {"testb %al, %al", "je .L1", "movb $1, %ah", ".L1:", "ret"}}) {
        std::string once = after(high_bytes_into_calls, with(callee));
        EXPECT_NE(once.find("movb $0, %ah"), std::string::npos) << callee[0];
    }
    EXPECT_NE(after(high_bytes_into_calls, {"movb $0, %ah", "call g", "ret"}).find("movb $0"),
              std::string::npos);
    EXPECT_NE(after(high_bytes, with({"movb $1, %ah", "ret"})).find("movb $0"), std::string::npos);
}

TEST(X86Peephole, ACallRightBeforeAReturnIsAJumpAlsoPastLabels) {
    EXPECT_EQ(after(peephole_default, {"call f", "ret"}), "\tjmp f\n");
    EXPECT_EQ(after(peephole_default, {"call f", ".L1:", "ret"}), "\tjmp f\n.L1:\n\tret\n");
    EXPECT_EQ(after(peephole_default, {"call f", "movw %ax, %dx", ".L1:", "ret"}),
              "\tcall f\n\tmovw %ax, %dx\n.L1:\n\tret\n");
}

TEST(X86Peephole, AByteSwappedIntoTheHighHalfIsLoadedThere) {
    EXPECT_EQ(print(peephole(lines({"movb window+3, %dl", "movb $0, %dh", "xchgb %dh, %dl"}))),
              "\tmovb window+3, %dh\n\tmovb $0, %dl\n");
    std::vector<X86Line> other = lines({"movb window+3, %dl", "movb $0, %ah", "xchgb %dh, %dl"});
    EXPECT_EQ(print(peephole(other)), print(other));
}

TEST(X86Peephole, ZeroStoresThroughBxGoThroughBpWhereNothingReadsItAfter) {
    // BP is set from SP again before it is next read, or held across no call.
    for (const char* next : {"movw %sp, %bp", "call f"}) {
        EXPECT_EQ(after(zero_stores_through_bp,
                        {"movw $0, 2(%bx)", "movw $0, 4(%bx)", next, "movw 2(%bp), %ax"}),
                  std::string("\tmovw $0, %bp\n\tmovw %bp, 2(%bx)\n\tmovw %bp, 4(%bx)\n\t") + next +
                      "\n\tmovw 2(%bp), %ax\n")
            << next;
    }
    // Kept: BP read after the run, a single store, byte stores (BP has no
    // byte halves), a run of one store through BX.
    for (const std::vector<std::string>& kept :
         {std::vector<std::string>{"movw $0, 2(%bx)", "movw $0, 4(%bx)", "movw 2(%bp), %ax"},
          {"movw $0, 2(%bx)", "movw %sp, %bp"},
          {"movb $0, 2(%bx)", "movb $0, 3(%bx)", "ret"},
          {"movw $0, 2(%bx)", "movw $0, 4(%bp)", "ret"}}) {
        std::vector<X86Line> code = lines(kept);
        EXPECT_EQ(print(zero_stores_through_bp(code)), print(code)) << kept[1];
    }
}

}  // namespace
