// DOS: the PSP, int 21h console and process functions, int 20h and int 29h.
#include <gtest/gtest.h>

#include "sim/machine.h"
#include "sim_test_support.h"

namespace {

using sim::Key;
using sim::Machine;
using sim::MachineConfig;
using sim_test::call;
using sim_test::regs_ah;

// DL carries the character for the output functions 02h and 06h. For 06h the value FFh asks for
// input instead; functions that do not use DL can leave it at 0.
pc::Registers dos(uint8_t ah, uint8_t dl = 0) {
    pc::Registers regs = regs_ah(ah);
    regs.set_dl(dl);
    return call(0x21, regs);
}

TEST(Psp, HoldsInt20hAndTheCommandTailAsDosLaysItOut) {
    MachineConfig config;
    config.command_tail = " SA/fakefail";
    Machine machine(config);
    const uint16_t psp = machine.psp_segment();
    EXPECT_EQ(dos(0x51).bx, psp);
    EXPECT_EQ(dos(0x62).bx, psp);
    EXPECT_EQ(pc::read_byte(psp, 0), 0xCD);
    EXPECT_EQ(pc::read_byte(psp, 1), 0x20);
    // The length byte leaves out the closing carriage return. The twelve characters fill offsets
    // 81h to 8Ch, so the 0Dh stands at 8Dh and zeros follow up to the end of the PSP.
    EXPECT_EQ(pc::read_byte(psp, 0x80), 12);
    std::string tail;
    for (uint16_t i = 0; i < 12; ++i) {
        tail.push_back(static_cast<char>(pc::read_byte(psp, static_cast<uint16_t>(0x81 + i))));
    }
    EXPECT_EQ(tail, " SA/fakefail");
    EXPECT_EQ(pc::read_byte(psp, 0x8D), 0x0D);
    for (uint16_t offset = 0x8E; offset < 0x100; ++offset) {
        ASSERT_EQ(pc::read_byte(psp, offset), 0x00) << offset;
    }
}

TEST(Psp, TheLengthOverrideChangesOnlyTheLengthByte) {
    MachineConfig config;
    config.command_tail = " SA";
    // The carriage return stays behind the real text, at 84h. Code that goes by the length 7Fh
    // instead reads on to FFh, the last byte of the PSP.
    config.tail_length = 0x7F;
    Machine machine(config);
    const uint16_t psp = machine.psp_segment();
    EXPECT_EQ(pc::read_byte(psp, 0x80), 0x7F);
    EXPECT_EQ(pc::read_byte(psp, 0x81), ' ');
    EXPECT_EQ(pc::read_byte(psp, 0x83), 'A');
    EXPECT_EQ(pc::read_byte(psp, 0x84), 0x0D);
}

TEST(Psp, AnEmptyTailIsALoneCarriageReturn) {
    Machine machine;
    EXPECT_EQ(pc::read_byte(machine.psp_segment(), 0x80), 0);
    EXPECT_EQ(pc::read_byte(machine.psp_segment(), 0x81), 0x0D);
}

TEST(DosInput, AKeyWithoutCharacterComesAsZeroThenItsScanCode) {
    MachineConfig config;
    // A character of 0 marks a key that has only a scan code; DOS delivers it in two reads, while
    // 'q' takes one.
    config.keys.typed_ahead = {Key{0x00, 0x44}, Key{'q', 0x10}};
    Machine machine(config);
    EXPECT_EQ(dos(0x0B).al(), 0xFF);
    EXPECT_EQ(dos(0x07).al(), 0x00);
    EXPECT_EQ(dos(0x0B).al(), 0xFF);  // DOS still holds the scan code
    EXPECT_EQ(dos(0x07).al(), 0x44);
    EXPECT_EQ(dos(0x07).al(), 'q');
    EXPECT_EQ(dos(0x0B).al(), 0x00);
    // Of all the calls above, the last status check alone found nothing waiting. It accounts for
    // the whole time that passed: calls that find input take no clocks.
    EXPECT_EQ(machine.clocks(), sim::CLOCKS_PER_EMPTY_POLL);
}

TEST(DosInput, DirectConsoleInputReportsThroughTheZeroFlag) {
    MachineConfig config;
    config.keys.typed_ahead = {Key{0x00, 0x3B}};
    Machine machine(config);
    pc::Registers got = dos(0x06, 0xFF);
    EXPECT_FALSE(got.zero());
    EXPECT_EQ(got.al(), 0x00);
    got = dos(0x06, 0xFF);
    EXPECT_FALSE(got.zero());
    EXPECT_EQ(got.al(), 0x3B);
    // With nothing left, the zero flag tells "no key" apart from the zero byte that begins a
    // two-part key; AL is 00h in both cases.
    got = dos(0x06, 0xFF);
    EXPECT_TRUE(got.zero());
    EXPECT_EQ(got.al(), 0x00);
    EXPECT_EQ(machine.clocks(), sim::CLOCKS_PER_EMPTY_POLL);
    // FFh in DL was taken as a request for input and not printed, and the keys were not echoed.
    EXPECT_TRUE(machine.console_output().empty());
}

TEST(DosOutput, FunctionsTwoSixAndInt29hReachTheConsoleDevice) {
    Machine machine;
    dos(0x02, 'a');
    dos(0x06, 'b');
    pc::Registers fast = regs_ah(0x00, 'c');
    call(0x29, fast);
    // The raw output records the ESC at once, but the screen does not show it yet: the device has
    // to see the next byte to know whether a sequence begins.
    pc::Registers raw = regs_ah(0x00, 0x1B);
    call(0x29, raw);
    EXPECT_EQ(machine.console_output(), "abc\x1b");
    EXPECT_EQ(machine.visible_screen().row_text(1), "abc");  // through the BIOS teletype
}

TEST(DosFunctions, AnUnknownFunctionFailsWithInvalidFunction) {
    Machine machine;
    // Failure is reported twice: to the program through carry and error code 1 in AX, and to the
    // test through the machine's list of unsupported calls.
    const pc::Registers out = dos(0x30);
    EXPECT_TRUE(out.carry());
    EXPECT_EQ(out.ax, 0x0001);
    const auto reports = sim_test::unsupported(machine);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("30h"), std::string::npos);
}

TEST(DosFunctions, TerminateEndsTheRunWithTheReturnCode) {
    Machine machine;
    // Function 4Ch does not return to its caller, so it is run inside a lambda and ending_of hands
    // back how the run ended.
    const auto ended = sim_test::ending_of([] { dos(0x4C, 0); });
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->ending, sim::Ending::Exited);
    const auto with_code = sim_test::ending_of([] { call(0x21, regs_ah(0x4C, 0x2A)); });
    ASSERT_TRUE(with_code);
    EXPECT_EQ(with_code->return_code, 0x2A);
}

}  // namespace
