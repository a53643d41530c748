// The window on a machine without a BIOS video service: the console device's
// display must end up as the BIOS screen would, colours included, from what
// the window layer sends it as escape sequences.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/console.h"
#include "ident/model_name.h"
#include "sim/machine.h"
#include "tests/window/bios_calls.h"
#include "window/text_output.h"
#include "window/title_frame.h"
#include "window/video_mode.h"

namespace {

void put(const std::string& text) {
    put_text(text.data(), static_cast<uint16_t>(text.size()));
}

// The same operations of the window layer, on one machine or the other.
struct Drawn {
    sim::Screen screen;
    std::string console_output;
};

Drawn draw(bool video_bios, void (*operations)()) {
    sim::MachineConfig config;
    config.video_bios = video_bios;
    sim::Machine machine(config);
    console_rows();  // settles the display path, as the first step of a run does
    set_video_mode(3);
    operations();
    return {machine.visible_screen(), machine.console_output()};
}

void expect_same_screen(void (*operations)(), const char* what) {
    const Drawn bios = draw(true, operations);
    const Drawn device = draw(false, operations);
    ASSERT_EQ(device.screen.columns, 80);
    ASSERT_EQ(device.screen.rows, 25);
    EXPECT_EQ(device.screen.text(), bios.screen.text()) << what;
    for (unsigned row = 0; row < 25; ++row) {
        for (unsigned column = 0; column < 80; ++column) {
            // The last cell is never drawn: a device that wraps would scroll.
            if (row == 24 && column == 79) {
                continue;
            }
            ASSERT_EQ(device.screen.at(column, row).attribute,
                      bios.screen.at(column, row).attribute)
                << what << ": column " << column << ", row " << row;
        }
    }
    EXPECT_EQ(device.screen.cursor_visible, bios.screen.cursor_visible) << what;
    if (bios.screen.cursor_visible) {
        EXPECT_EQ(device.screen.cursor_column, bios.screen.cursor_column) << what;
        EXPECT_EQ(device.screen.cursor_row, bios.screen.cursor_row) << what;
    }
}

void fill_rows_with_letters() {
    for (uint8_t row = 0; row < 25; ++row) {
        set_cursor(0, row);
        set_attribute(static_cast<uint8_t>(row % 16), static_cast<uint8_t>(row / 2 % 16));
        put_repeat(79, static_cast<uint8_t>('A' + row));
    }
}

TEST(AnsiScreen, DrawsWhatTheBiosWouldDraw) {
    struct Case {
        const char* what;
        void (*operations)();
    };
    const Case cases[] = {
        {"the title frame and text in every colour, blink included",
         [] {
             set_cursor_visible(0);
             std::memcpy(model_name, "       MOLTRIX (386)      ", 26);
             draw_title_frame("8087/80287/80387 Test    ", model_name, "88.0718-1214");
             new_line();
             for (uint8_t colour = 0; colour < 16; ++colour) {
                 set_attribute(colour, static_cast<uint8_t>(15 - colour));
                 put("cell");
             }
         }},
        {"output past the bottom scrolls the rows below the title",
         [] {
             fill_rows_with_letters();
             set_attribute(14, 1);
             set_cursor(70, 24);
             put("past the last column and on");
             new_line();
             new_line();
             put("end");
         }},
        {"a clear after content, then a visible cursor placed",
         [] {
             fill_rows_with_letters();
             set_attribute(7, 0);
             clear_window();
             set_cursor(3, 7);
             put("x\b");
         }},
        {"a hidden cursor, then shown again where the window left it",
         [] {
             set_cursor_visible(0);
             put("hidden\r\nline two");
             set_cursor_visible(1);
         }},
    };
    for (const Case& c : cases) {
        expect_same_screen(c.operations, c.what);
    }
}

TEST(AnsiScreen, SendsOnlyWhatChanged) {
    const Drawn device = draw(false, [] {
        set_cursor(5, 2);
        set_attribute(14, 9);  // bright yellow on blue, blinking
        put("XY");
        set_cursor(5, 3);
        put("Z");
        set_cursor(5, 3);
        put("Z");  // the same cell again: only the visible cursor moves
    });
    // The mode set resets the attribute, clears and shows the cursor; each
    // cell then sends the cursor place and the attribute only when they
    // change. The cursor shown follows the window's.
    EXPECT_EQ(device.console_output,
              "\x1b[0m\x1b[2J"
              "\x1b[3;6H\x1b[0;1;5;33;44mXY"
              "\x1b[4;6HZ"
              "\x1b[4;6H\x1b[4;7H");
}

TEST(AnsiScreen, AModeSetPutsTheDeviceBackToGreyOnBlackWithTheCursorShown) {
    const Drawn device = draw(false, [] {
        set_cursor_visible(0);
        set_attribute(15, 4);
        put("report");
        set_video_mode(3);
        console_put_char('C');  // what DOS writes next
    });
    EXPECT_EQ(device.screen.row_text(0), "C");
    EXPECT_EQ(device.screen.at(0, 0).attribute, 0x07);
    EXPECT_TRUE(device.screen.cursor_visible);
}

TEST(AnsiScreen, ReportsAnEightyColumnTextModeOnOnePage) {
    sim::MachineConfig config;
    config.video_bios = false;
    sim::Machine machine(config);
    console_rows();
    save_video_mode();
    EXPECT_EQ(saved_video_mode, 3);
    EXPECT_EQ(saved_video_page, 0);
    set_page(2);  // nothing to select
    EXPECT_EQ(machine.console_output(), "");
}

// Text output takes the display path's routine once a text: before the path
// is settled every call goes to int 10h, as it would to a BIOS, and after it
// every call of every operation goes to the console device and none to int 10h.
TEST(AnsiScreen, EveryCharacterTakesThePathSettledWhenItsTextBegins) {
    sim::MachineConfig config;
    config.video_bios = false;
    sim::Machine machine(config);
    put_char('a');
    put("bc");
    EXPECT_EQ(window_test::video_calls(machine).size(), 6u) << "before the path is settled";
    EXPECT_EQ(machine.console_output(), "");

    console_rows();
    const size_t probes = window_test::video_calls(machine).size();
    set_cursor(0, 5);
    put_char('d');
    put("ef");
    put_repeat(2, 'g');
    new_line();
    put_decimal(42, 2, 0);
    EXPECT_EQ(window_test::video_calls(machine).size(), probes);
    const std::string output = machine.console_output();
    for (const char* drawn : {"d", "e", "f", "gg", "4", "2"}) {
        EXPECT_NE(output.find(drawn), std::string::npos) << drawn << " in " << output;
    }
    const sim::Screen screen = machine.visible_screen();
    EXPECT_EQ(screen.row_text(5), "defgg");
    EXPECT_EQ(screen.row_text(6), "42");
}

}  // namespace
