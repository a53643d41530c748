// The machine layer's coprocessor routines pasted at their calls: which calls
// are pasted and into what, which stay calls, and the table of bodies held to
// machine.S itself; so is the table of routines that keep the memory homes
// (x86_known_values.h).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "translator.h"
#include "x86_code.h"
#include "x86_known_values.h"
#include "x86_lines.h"
#include "x86_leaf_routines.h"

namespace {

using namespace msp430_to_8086;

const char* const FLD32 = "_ZN2pc3x875fld32EPKm";
const char* const FSTP32 = "_ZN2pc3x876fstp32EPm";
const char* const FNSTSW = "_ZN2pc3x876fnstswEPt";
const char* const FNINIT = "_ZN2pc3x876fninitEv";
const char* const OUT_BYTE = "_ZN2pc8out_byteEth";
const char* const SPIN_PAUSE = "_ZN2pc10spin_pauseEv";

std::string pasted(const std::vector<std::string>& texts) {
    return print(paste_leaf_routines(lines(texts)));
}

std::string printed(const std::vector<std::string>& texts) {
    return print(lines(texts));
}

std::string call(const char* routine) {
    return std::string("call ") + routine;
}

TEST(LeafRoutines, CallsArePastedWithTheOperandAddressedWhereItCameFrom) {
    struct Case {
        std::vector<std::string> code;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // a constant address: the load of AX goes, the body addresses it
        {{"movw $working_value, %ax", call(FLD32)}, {"fwait", "flds working_value"}},
        {{"movw $table+4, %ax", call(FSTP32)}, {"fwait", "fstps table+4", "fwait"}},
        // an address in SI, DI or BX: addressed through it
        {{"movw %si, %ax", call(FLD32)}, {"fwait", "flds (%si)"}},
        // in another register or in memory: moved into BX instead of AX
        {{"movw %cx, %ax", call(FLD32)}, {"movw %cx, %bx", "fwait", "flds (%bx)"}},
        // no operand: the body alone
        {{call(FNINIT)}, {"nop", "fninit"}},
        // a routine pasted at every call, though a byte longer than one,
        // and whole where AX was loaded elsewhere
        {{"movw $status, %ax", call(FNSTSW)}, {"fwait", "nop", "fnstsw status", "fwait"}},
        {{"pushw %cx", call(FNSTSW)},
         {"pushw %cx", "movw %ax, %bx", "fwait", "nop", "fnstsw (%bx)", "fwait"}},
        // instructions on registers: the loads of the arguments stay; a
        // routine that is its RET alone leaves nothing
        {{"movw $97, %ax", "movw %cx, %dx", call(OUT_BYTE)},
         {"movw $97, %ax", "movw %cx, %dx", "xchgw %ax, %dx", "outb %al, %dx"}},
        {{"incw %si", call(SPIN_PAUSE), "incw %di"}, {"incw %si", "incw %di"}},
        // a tail call: the body and a RET
        {{"movw $x, %ax", std::string("jmp ") + FLD32}, {"fwait", "flds x", "ret"}},
        // two calls in a row, each from its own load
        {{"movw $a, %ax", call(FLD32), "movw $b, %ax", call(FSTP32)},
         {"fwait", "flds a", "fwait", "fstps b", "fwait"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pasted(c.code), printed(c.expected)) << c.code[0];
    }
}

TEST(LeafRoutines, CallsStayWhereTheBodyWouldBeLonger) {
    // FSTP's body from a register is one byte longer than the load and the
    // call; and with AX loaded elsewhere (past a label, or as the function's
    // argument) a body would need its own move. Calls of other routines
    // stay.
    for (const std::vector<std::string>& code : std::vector<std::vector<std::string>>{
             {"movw %cx, %ax", call(FSTP32)},
             {"movw $x, %ax", ".L1:", call(FLD32)},
             {"pushw %cx", call(FLD32)},
             {"movw $x, %ax", "call put_char"},
         }) {
        EXPECT_EQ(pasted(code), printed(code)) << code.back();
    }
}

TEST(LeafRoutines, TheTranslationPastesUnlessTheStepIsLeftOut) {
    const char* msp430 =
        "\t.text\n"
        "\t.globl\tf\n"
        "f:\n"
        "\tmov\t#value, r12\n"
        "\tcall\t#_ZN2pc3x875fld32EPKm\n"
        "\tmov\t#1, r12\n"
        "\tret\n";
    Result with = translate(msp430);
    ASSERT_TRUE(with.ok) << with.error;
    EXPECT_NE(with.output.find("\tflds value\n"), std::string::npos) << with.output;
    EXPECT_EQ(with.output.find("call"), std::string::npos) << with.output;

    Steps steps;
    ASSERT_TRUE(leave_out(steps, "leaf-routines"));
    Result without = translate(msp430, steps);
    ASSERT_TRUE(without.ok) << without.error;
    EXPECT_NE(without.output.find("call _ZN2pc3x875fld32EPKm"), std::string::npos);
}

TEST(LeafRoutines, EveryBodyOfTheTableHasThePasteableForm) {
    for (const LeafRoutine& r : leaf_routines()) {
        LeafBody body;
        std::string why;
        EXPECT_TRUE(read_leaf_body(r, body, why)) << r.name << ": " << why;
    }
    // and forms that cannot be pasted are refused with why
    for (const char* bad : {"movw %ax, %bx\nflds (%bx)",        // no ret
                            "movw %ax, %bx\nflds 2(%bx)\nret",  // not the address alone
                            "flds (%bx)\nret",                  // BX never loaded
                            "movw %ax, %bx\nincw %bx\nret",     // arithmetic on the address
                            "fwait\nret\nfwait\nret",           // a RET before the last
                            "pushw %ax\nret",                   // the stack left lower
                            "popw %ax\npushw %ax\nret",         // the caller's word popped
                            "movw %ax, %cx\nret",               // CX, which a call keeps
                            "movw %si, %ax\nret",               // SI, no argument
                            "movw %ax, %es\nret"}) {            // a segment register
        LeafBody body;
        std::string why;
        EXPECT_FALSE(read_leaf_body({"r", bad}, body, why)) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
}

std::string machine_layer() {
    std::ifstream in(MACHINE_LAYER_SOURCE);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(LeafRoutines, TheTableIsTheMachineLayers) {
    std::string source = machine_layer();
    ASSERT_FALSE(source.empty()) << MACHINE_LAYER_SOURCE;
    std::vector<std::string> differences = leaf_routine_differences(source);
    EXPECT_TRUE(differences.empty()) << differences.front();
}

TEST(KnownValues, TheRoutinesKeepingHomesAreTheMachineLayers) {
    std::string source = machine_layer();
    ASSERT_FALSE(source.empty()) << MACHINE_LAYER_SOURCE;
    std::vector<std::string> faults = routines_writing_homes(source);
    EXPECT_TRUE(faults.empty()) << faults.front();
    // Planted: a read made a write, an exchange left unpaired, a routine
    // renamed.
    struct Plant {
        const char* from;
        const char* to;
    };
    for (const Plant& p :
         {Plant{"movw    __msp430_r15, %dx", "movw    %dx, __msp430_r15"},
          Plant{"    int     $0x10\n    xchgw   __msp430_r14, %cx\n", "    int     $0x10\n"},
          Plant{"ROUTINE _ZN2pc9read_byteEtt", "ROUTINE read_byte"}}) {
        std::string planted = source;
        size_t at = planted.find(p.from);
        ASSERT_NE(at, std::string::npos) << p.from;
        planted.replace(at, std::string(p.from).size(), p.to);
        EXPECT_EQ(routines_writing_homes(planted).size(), 1u) << p.to;
    }
}

TEST(LeafRoutines, APlantedDifferenceIsFound) {
    std::string source = machine_layer();
    struct Plant {
        const char* from;
        const char* to;
        const char* routine;
    };
    // an instruction changed, one added after the RET, a routine renamed
    for (const Plant& p : {Plant{"    fstps   (%bx)\n", "    fstpl   (%bx)\n", FSTP32},
                           Plant{"    flds    (%bx)\n    ret\n",
                                 "    flds    (%bx)\n    ret\n"
                                 "    fwait\n",
                                 FLD32},
                           Plant{"ROUTINE _ZN2pc3x876fnstswEPt", "ROUTINE fnstsw", FNSTSW}}) {
        std::string planted = source;
        size_t at = planted.find(p.from);
        ASSERT_NE(at, std::string::npos) << p.from;
        planted.replace(at, std::string(p.from).size(), p.to);
        std::vector<std::string> differences = leaf_routine_differences(planted);
        ASSERT_EQ(differences.size(), 1u) << p.to;
        EXPECT_EQ(differences[0].rfind(p.routine, 0), 0u) << differences[0];
    }
}

}  // namespace
