// Keyboard input on both paths: the 00h-then-scan-code stream, the held scan
// code of the BIOS path, and the status poll.
#include <gtest/gtest.h>

#include <vector>

#include "console/console.h"
#include "console/keyboard.h"
#include "tests/console/calls.h"

namespace {

using console_test::calls_to;
using console_test::machine_with;
using console_test::services_of;

const sim::Key F1{0x00, 0x3B};
const sim::Key F10{0x00, 0x44};
const sim::Key LETTER_A{'a', 0x1E};
const sim::Key LETTER_X{'x', 0x2D};
const sim::Key LETTER_Y{'y', 0x15};

sim::MachineConfig typed(bool video_bios, std::vector<sim::Key> keys) {
    sim::MachineConfig config = machine_with(video_bios);
    config.keys.typed_ahead = std::move(keys);
    return config;
}

TEST(Keyboard, FunctionKeysComeAsZeroThenScanCodeOnBothPaths) {
    for (bool video : {true, false}) {
        sim::Machine m(typed(video, {F1, LETTER_A, F10}));
        console_rows();
        std::vector<uint8_t> bytes;
        for (int i = 0; i < 5; ++i) {
            bytes.push_back(read_key());
        }
        EXPECT_EQ(bytes, (std::vector<uint8_t>{0x00, 0x3B, 'a', 0x00, 0x44})) << "video " << video;
        if (!video) {
            EXPECT_EQ(services_of(m, 0x21), std::vector<uint8_t>(5, 0x07));
            EXPECT_TRUE(calls_to(m, 0x16).empty());
            EXPECT_TRUE(m.console_output().empty());  // no echo
        }
    }
}

TEST(Keyboard, HeldScanCodeIsDeliveredWithoutTheBios) {
    sim::Machine m(typed(true, {F1, LETTER_A}));
    console_rows();

    EXPECT_EQ(read_key(), 0x00);
    EXPECT_EQ(scan_code_pending, 1);
    EXPECT_EQ(m.keys_in_buffer(), 1u);
    m.clear_trace();

    EXPECT_EQ(read_key(), 0x3B);
    EXPECT_TRUE(m.interrupt_calls().empty());
    EXPECT_EQ(m.keys_in_buffer(), 1u);
    EXPECT_EQ(scan_code_pending, 0);

    // A key with a character code leaves the held pair alone.
    EXPECT_EQ(read_key(), 'a');
    EXPECT_EQ(scan_code_pending, 0);
    EXPECT_EQ(pending_scan_code, 0x3B);
}

TEST(Keyboard, StatusReportsTheHeldScanCodeWithoutTheBios) {
    sim::Machine m(typed(true, {F1}));
    console_rows();
    EXPECT_EQ(read_key(), 0x00);
    m.clear_trace();
    // The BIOS buffer is empty, yet read_key would not wait.
    EXPECT_EQ(key_available(), 1);
    EXPECT_TRUE(m.interrupt_calls().empty());
    EXPECT_EQ(read_key(), 0x3B);
    EXPECT_EQ(key_available(), 0);
}

TEST(Keyboard, FlushEndingOnAFunctionKeyThrowsItAwayWholeOnBothPaths) {
    for (bool video : {true, false}) {
        sim::Machine m(typed(video, {LETTER_X, F10}));
        console_rows();
        unsigned reads = 0;
        while (key_available() & 1) {
            read_key();
            ++reads;
        }
        EXPECT_EQ(reads, 3u) << "video " << video;

        m.press_key(LETTER_Y);
        EXPECT_EQ(read_key(), 'y') << "video " << video;
        EXPECT_EQ(m.keys_in_buffer(), 0u);
    }
}

TEST(Keyboard, StatusIsOneOrZeroAndConsumesNothing) {
    for (bool video : {true, false}) {
        sim::Machine m(typed(video, {LETTER_A}));
        console_rows();
        EXPECT_EQ(key_available(), 1) << "video " << video;
        EXPECT_EQ(key_available(), 1) << "video " << video;
        EXPECT_EQ(m.keys_in_buffer(), 1u);
        EXPECT_EQ(read_key(), 'a');
        EXPECT_EQ(key_available(), 0) << "video " << video;
        if (video) {
            EXPECT_EQ(services_of(m, 0x16), (std::vector<uint8_t>{0x01, 0x01, 0x00, 0x01}));
        } else {
            // DOS says FFh for a waiting character; the caller still gets 1.
            const auto calls = calls_to(m, 0x21);
            ASSERT_EQ(calls.size(), 4u);
            EXPECT_EQ(calls[0].in.ah(), 0x0B);
            EXPECT_EQ(calls[0].out.al(), 0xFF);
        }
    }
}

TEST(Keyboard, ReadWaitsForAKey) {
    sim::MachineConfig config = machine_with(true);
    config.keys.timed = {{3, LETTER_A}};
    sim::Machine m(config);
    console_rows();
    EXPECT_EQ(read_key(), 'a');
    EXPECT_GE(m.ticks(), 3u);
    // With no key left to come, the simulated PC ends the run instead of hanging.
    EXPECT_THROW(read_key(), sim::ProgramEnded);
}

}  // namespace
