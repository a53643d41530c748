// DOS's console device, with and without a video BIOS.
#include <gtest/gtest.h>

#include "sim/machine.h"
#include "sim_test_support.h"

namespace {

using sim::Machine;
using sim::MachineConfig;

// Each byte goes out in AL through its own int 29h, so an escape sequence reaches the device in
// pieces, and the device has to remember an unfinished one from call to call. No machine is passed
// in: the bytes go to the one currently attached, so a Machine must be alive first.
void console(const std::string& bytes) {
    for (char c : bytes) {
        pc::Registers regs;
        regs.set_al(static_cast<uint8_t>(c));
        pc::call_interrupt(0x29, regs);
    }
}

// The tail is part of the prompt line, "C:\>COPTEST SA", which occupies row 0; that is why output
// in these tests starts on row 1.
MachineConfig without_video() {
    MachineConfig config;
    config.video_bios = false;
    config.command_tail = " SA";
    return config;
}

TEST(ConsoleDevice, WithoutVideoBiosItsOwnDisplayIsTheScreen) {
    Machine machine(without_video());
    sim::Screen screen = machine.visible_screen();
    EXPECT_EQ(screen.columns, 80);
    EXPECT_EQ(screen.rows, 25);
    EXPECT_EQ(screen.row_text(0), "C:\\>COPTEST SA");
    EXPECT_EQ(screen.cursor_row, 1);
    // The backspace steps back onto the "o", which "O" then overwrites, giving "twO". The last
    // line feed has no carriage return, so the cursor moves down to row 3 but stays in column 3.
    console("one\r\ntwo\bO\n");
    screen = machine.visible_screen();
    EXPECT_EQ(screen.row_text(1), "one");
    EXPECT_EQ(screen.row_text(2), "twO");
    EXPECT_EQ(screen.cursor_row, 3);
    EXPECT_EQ(screen.cursor_column, 3);
    EXPECT_EQ(machine.console_output(), "one\r\ntwo\bO\n");
}

TEST(ConsoleDevice, ClearSequenceBlanksTheDisplayAndHomesTheCursor) {
    Machine machine(without_video());
    console("text");
    console("\x1b[2J");
    const sim::Screen screen = machine.visible_screen();
    EXPECT_EQ(screen.text(), std::string(25, '\n'));
    EXPECT_EQ(screen.cursor_row, 0);
    EXPECT_EQ(screen.cursor_column, 0);
    EXPECT_EQ(machine.console_output(), "text\x1b[2J");
}

TEST(ConsoleDevice, CursorSequencesHideAndShowTheCursor) {
    Machine machine(without_video());
    console("\x1b[3;4z");
    EXPECT_FALSE(machine.visible_screen().cursor_visible);
    console("\x1b[3;3z");
    EXPECT_TRUE(machine.visible_screen().cursor_visible);
    EXPECT_EQ(machine.visible_screen().row_text(1), "");  // nothing of them was drawn
}

TEST(ConsoleDevice, OtherEscapesAreSwallowedOrDrawn) {
    Machine machine(without_video());
    console("\x1b[5mA\x1bZB");
    // A complete sequence it does not know vanishes; an ESC that starts no
    // sequence is drawn with what follows.
    EXPECT_EQ(machine.visible_screen().row_text(1), "A\u2190ZB");
}

TEST(ConsoleDevice, ScrollsAtTheBottomOfItsDisplay) {
    Machine machine(without_video());
    // L0 lands on row 1 and L23 on row 24, so the line feeds after L23 to L29 scroll seven times.
    // The prompt and L0 to L5 are lost, which leaves L6 on top.
    for (int line = 0; line < 30; ++line) {
        console("L" + std::to_string(line) + "\r\n");
    }
    const sim::Screen screen = machine.visible_screen();
    EXPECT_EQ(screen.row_text(23), "L29");
    EXPECT_EQ(screen.row_text(24), "");
    EXPECT_EQ(screen.row_text(0), "L6");
    EXPECT_EQ(screen.cursor_row, 24);
}

TEST(ConsoleDevice, WithVideoBiosItDrawsThroughTheTeletypeOnTheActivePage) {
    MachineConfig config;
    Machine machine(config);
    // Page 1 has no prompt on it, so the text starts on row 0 there. The prompt on page 0 must
    // survive the clear sequence, which may touch the active page alone.
    pc::Registers page;
    page.set_ah(0x05);
    page.set_al(1);
    pc::call_interrupt(0x10, page);
    console("hi");
    EXPECT_EQ(machine.page_screen(1).row_text(0), "hi");
    console("\x1b[2J");
    EXPECT_EQ(machine.page_screen(1).row_text(0), "");
    EXPECT_EQ(machine.page_screen(0).row_text(0), "C:\\>COPTEST");
    console("\x1b[3;4z");
    EXPECT_FALSE(machine.visible_screen().cursor_visible);
    console("\x1b[3;3z");
    EXPECT_EQ(machine.cursor_shape(), 0x0607);
}

}  // namespace
