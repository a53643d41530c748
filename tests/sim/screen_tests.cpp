// Screens: text, code page 437, and the screens a run showed.
#include <gtest/gtest.h>

#include <set>

#include "sim/machine.h"
#include "sim_test_support.h"

namespace {

using sim::Machine;
using sim_test::call;
using sim_test::regs_ah;

TEST(Cp437, ControlCodesAndTheHighHalfHaveTheirGlyphs) {
    const std::pair<uint8_t, const char*> glyphs[] = {
        {0x00, " "}, {0x01, "☺"}, {0x07, "•"}, {0x0D, "♪"}, {0x1F, "▼"},      {0x20, " "},
        {0x41, "A"}, {0x7E, "~"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0x9E, "₧"},      {0xB0, "░"},
        {0xB3, "│"}, {0xC4, "─"}, {0xC9, "╔"}, {0xCD, "═"}, {0xDB, "█"},      {0xE1, "ß"},
        {0xE6, "µ"}, {0xF9, "∙"}, {0xFA, "·"}, {0xFE, "■"}, {0xFF, "\u00A0"},
    };
    for (const auto& [code, text] : glyphs) {
        EXPECT_EQ(sim::cp437_to_utf8(code), text) << int(code);
    }
    // Every code but 00h has a glyph of its own.
    std::set<char32_t> seen;
    for (unsigned code = 1; code < 256; ++code) {
        seen.insert(sim::cp437_to_unicode(static_cast<uint8_t>(code)));
    }
    EXPECT_EQ(seen.size(), 255u);
}

TEST(ScreenText, RowsAreUtf8WithoutTrailingSpaces) {
    sim::Screen screen;
    screen.columns = 4;
    screen.rows = 2;
    screen.cells = {{0xC9, 7}, {'a', 7}, {' ', 7}, {' ', 7},
                    {' ', 7},  {' ', 7}, {' ', 7}, {0x00, 7}};
    EXPECT_EQ(screen.row_text(0), "╔a");
    EXPECT_EQ(screen.row_text(1), "");
    EXPECT_EQ(screen.text(), "╔a\n\n");
}

void draw(char c) {
    pc::Registers regs = regs_ah(0x0E, static_cast<uint8_t>(c));
    call(0x10, regs);
}
void poll() {
    call(0x16, regs_ah(0x01));
}
void mode_set(uint8_t mode) {
    call(0x10, regs_ah(0x00, mode));
}

TEST(SeenScreens, AreTheDistinctScreensWhenTimeMovedOrBeforeAModeSet) {
    Machine machine;
    poll();  // the prompt
    poll();  // unchanged: not recorded again
    draw('X');
    for (int i = 0; i < 32; ++i) {
        poll();  // a whole tick passes
    }
    draw('Y');
    mode_set(3);  // recorded just before it clears
    poll();
    const auto& seen = machine.seen_screens();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].screen.row_text(1), "");
    EXPECT_EQ(seen[0].tick, 0u);
    EXPECT_EQ(seen[1].screen.row_text(1), "X");
    EXPECT_EQ(seen[2].screen.row_text(1), "XY");
    EXPECT_EQ(seen[2].tick, 1u);
    EXPECT_EQ(seen[3].screen.text(), std::string(25, '\n'));
}

TEST(LastSeenScreen, IsTheScreenBeforeTheModeSetThatFollowedOutput) {
    Machine machine;
    // Mode sets before any output (the program's own set-up) do not count.
    mode_set(3);
    EXPECT_EQ(machine.last_seen_screen().text(), std::string(25, '\n'));
    draw('R');
    EXPECT_EQ(machine.last_seen_screen().row_text(0), "R");  // no mode set since
    mode_set(3);                                             // shut-down restores the mode
    mode_set(3);                                             // and clears once more
    EXPECT_EQ(machine.last_seen_screen().row_text(0), "R");
    EXPECT_EQ(machine.visible_screen().row_text(0), "");
    draw('S');
    EXPECT_EQ(machine.last_seen_screen().row_text(0), "S");
}

TEST(LastSeenScreen, IsTheVisibleScreenWhenNoModeSetFollowedOutput) {
    Machine machine;
    EXPECT_EQ(machine.last_seen_screen(), machine.visible_screen());
    EXPECT_EQ(machine.last_seen_screen().row_text(0), "C:\\>COPTEST");
}

}  // namespace
