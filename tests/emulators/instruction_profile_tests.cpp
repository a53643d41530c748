// The instruction profile of a traced MAME run: the link map's code sections
// become functions, and each traced address lands in its function, the ROM
// BIOS, the loader or elsewhere.
#include "emulators/mame/instruction_profile.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// A cut of a real map: a section on one line, long names on two, a symbol
// line under a section, an empty .text, the data section after the code.
constexpr char MAP[] = R"(Linker script and memory map

.header         0x00000000       0x20
                0x00000000        0x2 SHORT 0x5a4d

.code           0x00000000     0x1b80 load address 0x00000020
 *(.text.startup_entry)
 .text.startup_entry
                0x00000000       0x2a startup.S.o
                0x00000000                _start
 .code_data     0x0000002a        0x1 call_gate.cpp.o
 .text          0x0000002e        0x0 tokenizer.cpp.o
 .text._Z8put_charh
                0x0000002e       0x10 text_output.cpp.o
                0x0000002e                put_char(unsigned char)
 .text._ZN12_GLOBAL__N_18next_rowER10PageCursor
                0x0000003e        0x8 text_output.cpp.o
 .text._ZN2pc14call_interruptEhRNS_9RegistersE 0x00000046 0x6 machine.S.o
 .text.__msp430_return_r4
                0x0000004c        0x4 runtime.S.o

.data           0x000007d0      0x100 load address 0x00001ba0
 .text.not_code
                0x000007d0       0x10 nowhere.o
)";

TEST(InstructionProfile, MapSectionsBecomeNamedFunctions) {
    const std::vector<mame::CodeFunction> f = mame::code_functions(MAP);
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[0].name, "startup_entry");
    EXPECT_EQ(f[1].name, "put_char");
    EXPECT_EQ(f[1].offset, 0x2Eu);
    EXPECT_EQ(f[1].size, 0x10u);
    EXPECT_EQ(f[2].name, "next_row");
    EXPECT_EQ(f[3].name, "pc::call_interrupt");
    EXPECT_EQ(f[3].offset, 0x46u);
    EXPECT_EQ(f[4].name, "__msp430_return_r4");
}

TEST(InstructionProfile, AddressesLandInFunctionsBiosLoaderAndElsewhere) {
    const std::vector<mame::CodeFunction> f = mame::code_functions(MAP);
    // Code at linear 2100h, the loader at 0600h..0E00h.
    std::istringstream trace(
        "0060A: cli\n"      // loader
        "02100: push ax\n"  // _start, its first byte
        "0212E: push cx\n"  // put_char
        "0213D: ret\n"      // put_char, its last byte
        "0213E: push cx\n"  // next_row
        "02146: int 10h\n"  // call_interrupt
        "FE0A5: push ax\n"  // BIOS
        "FE0A6: sti\n"      // BIOS
        "02150: ret\n"      // past the last function: elsewhere
        "00500: nop\n"      // elsewhere
        "(loops for 3 instructions)\n");
    const mame::Profile p = mame::instruction_profile(trace, f, 0x2100, 0x600, 0xE00);
    EXPECT_EQ(p.total, 10u);
    EXPECT_EQ(p.program, 5u);
    EXPECT_EQ(p.bios, 2u);
    EXPECT_EQ(p.loader, 1u);
    EXPECT_EQ(p.other, 2u);
    EXPECT_EQ(p.unreadable, 1u);
    ASSERT_EQ(p.rows.size(), 5u);
    EXPECT_EQ(p.rows[0].where, "put_char");
    EXPECT_EQ(p.rows[0].instructions, 2u);
    EXPECT_EQ(p.rows[1].where, mame::ROM_BIOS);
    EXPECT_EQ(p.rows[1].instructions, 2u);
    uint64_t sum = 0;
    for (const mame::ProfileRow& row : p.rows) {
        sum += row.instructions;
    }
    EXPECT_EQ(sum, p.program + p.bios);
}

}  // namespace
