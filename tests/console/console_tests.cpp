// The console layer: choosing the display path, clearing, the cursor, and
// character output on the BIOS and DOS paths.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "pc/pc.h"
#include "tests/console/calls.h"

namespace {

using console_test::blank_screen;
using console_test::calls_to;
using console_test::machine_with;
using console_test::services_of;

// Drives the simulated BIOS directly, as another program would have left it.
void bios(uint8_t service, uint16_t cx = 0, uint16_t dx = 0, uint8_t bh = 0) {
    pc::Registers regs;
    regs.set_ah(service);
    regs.cx = cx;
    regs.dx = dx;
    regs.set_bh(bh);
    pc::call_interrupt(0x10, regs);
}

void place_bios_cursor(uint8_t column, uint8_t row) {
    bios(0x02, 0, static_cast<uint16_t>((row << 8) | column));
}

TEST(DisplayPath, AsksTheBiosOnceAndKeepsTheAnswer) {
    for (bool video : {true, false}) {
        sim::Machine m(machine_with(video));
        EXPECT_EQ(has_bios_video(), video ? 1 : 0);
        EXPECT_EQ(has_bios_video(), video ? 1 : 0);
        EXPECT_EQ(display_path, video ? DISPLAY_PATH_BIOS : DISPLAY_PATH_DOS);

        const auto calls = calls_to(m, 0x10);
        ASSERT_EQ(calls.size(), 1u) << "video " << video;
        EXPECT_EQ(calls[0].in.ah(), 0x0F);
        EXPECT_EQ(calls[0].in.al(), 0xFF);
    }
}

TEST(DisplayPath, RowLimitFollowsThePath) {
    for (bool video : {true, false}) {
        sim::Machine m(machine_with(video));
        console_rows();
        EXPECT_EQ(console_row_limit, video ? 25 : 26);
    }
}

TEST(ConsoleClear, DosPathSendsOnlyTheClearSequenceThroughFastOutput) {
    sim::Machine m(machine_with(false));
    console_rows();
    m.clear_trace();

    console_clear_screen();

    EXPECT_EQ(m.console_output(), "\x1B[2J");
    const auto fast = calls_to(m, 0x29);
    ASSERT_EQ(fast.size(), 4u);
    EXPECT_EQ(fast[0].in.al(), 0x1B);
    EXPECT_EQ(fast[3].in.al(), 'J');
    // The cursor is already shown: no cursor sequence, no DOS call.
    EXPECT_TRUE(calls_to(m, 0x21).empty());
    EXPECT_TRUE(calls_to(m, 0x10).empty());
}

TEST(ConsoleClear, BiosPathSetsTheCurrentModeAgainAndShowsPageZero) {
    sim::MachineConfig config = machine_with(true);
    config.start_video_mode = 1;
    config.start_video_page = 2;
    sim::Machine m(config);
    console_rows();
    m.clear_trace();

    console_clear_screen();

    const auto calls = calls_to(m, 0x10);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].in.ah(), 0x0F);
    EXPECT_EQ(calls[1].in.ah(), 0x00);
    EXPECT_EQ(calls[1].in.al(), calls[0].out.al());
    EXPECT_EQ(calls[1].in.al(), 1);
    EXPECT_EQ(m.active_page(), 0);
    EXPECT_EQ(m.video_mode(), 1);
}

TEST(ConsoleClear, BiosPathClearsAfterAModeSetThatKeptTheScreen) {
    // The program before us set mode 83h: bit 7 kept video memory, and the
    // BIOS still reports the bit. Our clear must not keep it.
    sim::MachineConfig config = machine_with(true);
    config.start_video_mode = 0x83;
    sim::Machine m(config);
    ASSERT_NE(m.visible_screen().row_text(0), "");  // the DOS prompt
    console_rows();
    m.clear_trace();

    console_clear_screen();

    const auto calls = calls_to(m, 0x10);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].out.al(), 0x83);
    EXPECT_EQ(calls[1].in.al(), 0x03);
    for (const sim::Cell& cell : m.visible_screen().cells) {
        ASSERT_EQ(cell.character, ' ');
    }
    EXPECT_EQ(m.video_mode(), 0x03);
}

TEST(ConsoleCursor, HideThenShowOnTheBiosPath) {
    struct Case {
        uint8_t video_mode;
        uint16_t shape_before;
        uint16_t shape_shown;
    };
    const Case cases[] = {
        {3, 0x0667, 0x0607},  // a default reported with end line 67h
        {7, 0x0667, 0x0B0C},  // the same on the monochrome mode
        {7, 0x2667, 0x0B0C}, {3, 0x0607, 0x0607}, {3, 0x0D0E, 0x0D0E},
        {7, 0x0D0E, 0x0D0E}, {3, 0x2105, 0x0105},  // already hidden when saved: shown again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << int(c.video_mode) << " shape " << std::hex << c.shape_before);
        sim::MachineConfig config = machine_with(true);
        config.start_video_mode = c.video_mode;
        sim::Machine m(config);
        console_rows();
        bios(0x01, c.shape_before);

        console_cursor(0);
        EXPECT_EQ(cursor_on, 0);
        EXPECT_EQ(saved_cursor_shape, c.shape_before);
        EXPECT_EQ(m.cursor_shape(), c.shape_before | 0x2000);

        console_cursor(1);
        EXPECT_EQ(cursor_on, 1);
        EXPECT_EQ(m.cursor_shape(), c.shape_shown);
        EXPECT_TRUE(m.console_output().empty());
    }
}

TEST(ConsoleCursor, HideReadsTheShapeOfTheActivePage) {
    sim::MachineConfig config = machine_with(true);
    config.start_video_page = 1;
    sim::Machine m(config);
    console_rows();
    m.clear_trace();

    console_cursor(0);

    const auto calls = calls_to(m, 0x10);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].in.ah(), 0x0F);
    EXPECT_EQ(calls[1].in.ah(), 0x03);
    EXPECT_EQ(calls[1].in.bh(), calls[0].out.bh());
    EXPECT_EQ(calls[1].in.bh(), 1);
    EXPECT_EQ(calls[2].in.ah(), 0x01);
}

TEST(ConsoleCursor, DosPathWritesTheSequencesThroughDirectOutput) {
    sim::Machine m(machine_with(false));
    console_rows();
    m.clear_trace();

    console_cursor(0);
    EXPECT_EQ(m.console_output(), "\x1B[3;4z");
    console_cursor(5);  // any value but 1 hides; already hidden
    console_cursor(1);
    EXPECT_EQ(m.console_output(), "\x1B[3;4z\x1B[3;3z");

    EXPECT_EQ(services_of(m, 0x21), std::vector<uint8_t>(12, 0x06));
    EXPECT_TRUE(calls_to(m, 0x29).empty());
    EXPECT_TRUE(calls_to(m, 0x10).empty());
}

TEST(ConsoleCursor, RequestForTheStateThatHoldsDoesNothing) {
    for (bool video : {true, false}) {
        sim::Machine m(machine_with(video));
        console_rows();
        m.clear_trace();
        console_cursor(1);
        EXPECT_TRUE(m.interrupt_calls().empty()) << "video " << video;
    }
}

TEST(ConsolePutChar, BiosPathCursorMovesAndScrolls) {
    struct Case {
        const char* what;
        uint8_t wrap;
        uint8_t column, row;
        uint8_t character;
        uint8_t to_column, to_row;
        bool scrolls;
        bool writes;
    };
    const Case cases[] = {
        {"letter", 1, 10, 5, 'x', 11, 5, false, true},
        {"backspace in column 0", 1, 0, 5, 0x08, 0, 5, false, false},
        {"backspace", 1, 9, 5, 0x08, 8, 5, false, false},
        {"carriage return", 1, 9, 5, 0x0D, 0, 5, false, false},
        {"line feed", 1, 9, 5, 0x0A, 9, 6, false, false},
        {"line feed on the last row", 1, 9, 24, 0x0A, 9, 24, true, false},
        {"bell", 1, 9, 5, 0x07, 9, 5, false, false},
        {"last column of the last row", 1, 79, 24, 'x', 0, 24, true, true},
        {"last column without wrap", 0, 79, 24, 'x', 79, 24, false, true},
        {"last column, wrap 3", 3, 79, 5, 'x', 79, 5, false, true},
        {"last column of a middle row", 1, 79, 5, 'x', 0, 6, false, true},
        {"control byte", 1, 3, 3, 0x1B, 4, 3, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Machine m(machine_with(true));
        blank_screen(m);
        console_rows();
        console_wrap = c.wrap;
        // A marker on row 1 shows whether the area scrolled.
        place_bios_cursor(0, 1);
        console_put_char('M');
        place_bios_cursor(c.column, c.row);
        m.clear_trace();

        console_put_char(c.character);

        const sim::Screen screen = m.page_screen(0);
        EXPECT_EQ(screen.cursor_column, c.to_column);
        EXPECT_EQ(screen.cursor_row, c.to_row);
        EXPECT_EQ(screen.at(0, 0).character, c.scrolls ? 'M' : ' ');
        const uint8_t written_row = c.scrolls ? c.row - 1 : c.row;
        EXPECT_EQ(screen.at(c.column, written_row).character, c.writes ? c.character : ' ');
        const std::vector<uint8_t> services = services_of(m, 0x10);
        ASSERT_FALSE(services.empty());
        EXPECT_EQ(services[0], 0x03);
        EXPECT_EQ(calls_to(m, 0x10)[0].in.bh(), 0);
        if (c.character == 0x07) {
            EXPECT_EQ(services, (std::vector<uint8_t>{0x03, 0x0E}));
            EXPECT_EQ(calls_to(m, 0x10)[1].in.bx, 0x0007);
        }
        if (c.scrolls) {
            bool scrolled = false;
            for (const sim::InterruptCall& call : calls_to(m, 0x10)) {
                if (call.in.ah() == 0x06) {
                    scrolled = true;
                    EXPECT_EQ(call.in.al(), 1);
                    EXPECT_EQ(call.in.bh(), 0x07);
                    EXPECT_EQ(call.in.cx, 0x0000);
                    EXPECT_EQ(call.in.dx, 0x184F);
                }
            }
            EXPECT_TRUE(scrolled);
        }
    }
}

TEST(ConsolePutChar, BiosPathWritesOnPageZeroInTheConsoleAttribute) {
    sim::Machine m(machine_with(true));
    blank_screen(m);
    console_rows();
    console_attribute = 0x1F;
    m.clear_trace();
    console_put_char('k');
    const auto calls = calls_to(m, 0x10);
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[1].in.ah(), 0x09);
    EXPECT_EQ(calls[1].in.al(), 'k');
    EXPECT_EQ(calls[1].in.bx, 0x001F);
    EXPECT_EQ(calls[1].in.cx, 1);
    EXPECT_EQ(m.page_screen(0).at(0, 0), (sim::Cell{'k', 0x1F}));
}

TEST(ConsolePutChar, DosPathSendsEveryByteUnchanged) {
    sim::Machine m(machine_with(false));
    console_rows();
    const std::string bytes("a\x00\x07\x08\x0A\x0D\x1B\xFF", 8);
    for (char c : bytes) {
        console_put_char(static_cast<uint8_t>(c));
    }
    EXPECT_EQ(m.console_output(), bytes);
    EXPECT_EQ(calls_to(m, 0x29).size(), bytes.size());
}

TEST(ConsoleWriteText, StopsAtTheFirstDollar) {
    struct Case {
        const char* text;
        std::string written;
    };
    const Case cases[] = {
        {"$abc", ""},
        {"ab$cd$", "ab"},
        {"x\xFFy$", "x\xFFy"},
    };
    for (const Case& c : cases) {
        sim::Machine m(machine_with(false));
        console_rows();
        console_write_text(c.text);
        EXPECT_EQ(m.console_output(), c.written) << c.text;
    }
}

}  // namespace
