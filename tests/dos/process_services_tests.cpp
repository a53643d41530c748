// The DOS call gate and the wrappers the program uses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/call_gate.h"
#include "dos/process_services.h"
#include "sim/machine.h"
#include "tests/support/trace_readers.h"

namespace {

std::vector<sim::InterruptCall> dos_calls(const sim::Machine& m) {
    return trace_readers::calls_to(m, 0x21);
}

sim::MachineConfig with_keys(std::vector<sim::Key> keys) {
    sim::MachineConfig config;
    config.keys.typed_ahead = std::move(keys);
    return config;
}

TEST(DosGate, AtLoadEveryRequestGoesToInt21) {
    sim::Machine m(with_keys({{'q', 0x10}}));
    EXPECT_EQ(gate_redirect_enable, 0);
    EXPECT_EQ(gate_redirect_entry.segment, 0);
    EXPECT_EQ(gate_redirect_entry.offset, 0);

    EXPECT_EQ(get_psp_segment(), m.psp_segment());
    EXPECT_EQ(input_status(), 0xFF);
    EXPECT_EQ(raw_read_char(), 'q');
    raw_write_char('!');
    raw_write_text("ok$");

    const auto calls = dos_calls(m);
    ASSERT_EQ(calls.size(), 6u);
    const uint8_t functions[] = {0x51, 0x0B, 0x07, 0x06, 0x06, 0x06};
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].in.ah(), functions[i]) << i;
        EXPECT_FALSE(calls[i].far_call) << i;
    }
    EXPECT_EQ(calls[3].in.dl(), '!');
    EXPECT_EQ(m.interrupt_calls().size(), calls.size());
}

TEST(DosGate, RedirectEntersTheEntryPointAsAnInterruptHandler) {
    sim::Machine m;
    // Point the redirect at DOS's own handler: the requests still reach DOS,
    // but by the far call.
    gate_redirect_entry = m.vector(0x21);
    gate_redirect_enable = 1;

    EXPECT_EQ(get_psp_segment(), m.psp_segment());

    const auto calls = m.interrupt_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].far_call);
    EXPECT_EQ(calls[0].in.ah(), 0x51);
    EXPECT_EQ(calls[0].out.bx, m.psp_segment());
}

TEST(DosGate, OnlyBitZeroOfTheEnableFlagCounts) {
    sim::Machine m;
    gate_redirect_entry = m.vector(0x21);
    gate_redirect_enable = 0xFE;
    get_psp_segment();
    ASSERT_EQ(m.interrupt_calls().size(), 1u);
    EXPECT_FALSE(m.interrupt_calls()[0].far_call);
}

TEST(DosServices, InputStatusIsFFhOrZero) {
    {
        sim::Machine m(with_keys({{'a', 0x1E}}));
        EXPECT_EQ(input_status(), 0xFF);
        EXPECT_EQ(input_status(), 0xFF);  // nothing consumed
    }
    {
        sim::Machine m;
        EXPECT_EQ(input_status(), 0x00);
    }
}

TEST(DosServices, RawReadDoesNotEcho) {
    sim::Machine m(with_keys({{'z', 0x2C}, {0x00, 0x44}}));
    EXPECT_EQ(raw_read_char(), 'z');
    EXPECT_EQ(raw_read_char(), 0x00);
    EXPECT_EQ(raw_read_char(), 0x44);
    EXPECT_TRUE(m.console_output().empty());
}

TEST(DosServices, RawWriteCharNeverWritesFFh) {
    sim::Machine m;
    raw_write_char(0xFF);
    EXPECT_TRUE(m.interrupt_calls().empty());
    raw_write_char(0xFE);
    raw_write_char(0x00);
    EXPECT_EQ(m.console_output(), std::string("\xFE\x00", 2));
    ASSERT_EQ(dos_calls(m).size(), 2u);
    EXPECT_EQ(dos_calls(m)[0].in.ah(), 0x06);
    EXPECT_EQ(dos_calls(m)[0].in.dl(), 0xFE);
}

TEST(DosServices, RawWriteTextStopsAtDollarAndSkipsFFh) {
    struct Case {
        const char* text;
        std::string written;
        size_t calls;
    };
    const Case cases[] = {
        {"$abc$", "", 0},
        {"ab$cd$", "ab", 2},
        {"a\xFF"
         "b$",
         "ab", 2},
        {"\x1B[3;4z$", "\x1B[3;4z", 6},
    };
    for (const Case& c : cases) {
        sim::Machine m;
        raw_write_text(c.text);
        EXPECT_EQ(m.console_output(), c.written) << c.text;
        EXPECT_EQ(dos_calls(m).size(), c.calls) << c.text;
    }
}

TEST(DosServices, ExitProgramEndsTheProcessWithTheCode) {
    for (uint8_t code : {0, 7}) {
        sim::Machine m;
        bool came_back = false;
        try {
            exit_program(code);
            came_back = true;
        } catch (const sim::ProgramEnded& ended) {
            EXPECT_EQ(ended.result.ending, sim::Ending::Exited);
            EXPECT_EQ(ended.result.return_code, code);
        }
        EXPECT_FALSE(came_back);
        const auto calls = dos_calls(m);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].in.ax, 0x4C00 | code);
    }
}

}  // namespace
