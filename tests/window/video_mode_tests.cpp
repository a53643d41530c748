// Video mode set-up and restore, pages, cursor shape, clearing and attributes.
#include <gtest/gtest.h>

#include <string>

#include "tests/window/bios_calls.h"
#include "window/text_output.h"
#include "window/video_mode.h"
#include "window/window.h"

namespace {

using window_test::row_codes;
using window_test::text_machine;
using window_test::video_calls;
using window_test::video_services;

TEST(VideoMode, ModeTableGivesTheWindow) {
    struct Case {
        uint8_t mode;
        uint8_t columns;
        uint8_t rows;
        uint8_t graphics_frame;
        uint8_t attribute;
    };
    const Case cases[] = {
        {0x03, 80, 25, 0, 0x07}, {0x02, 80, 25, 0, 0x07}, {0x07, 80, 25, 0, 0x07},
        {0x00, 40, 25, 0, 0x07}, {0x01, 40, 25, 0, 0x07}, {0x04, 40, 25, 1, 0x00},
        {0x05, 40, 25, 1, 0x00}, {0x40, 80, 50, 1, 0x00}, {0x48, 80, 50, 1, 0x00},
        {0x06, 80, 25, 1, 0x00}, {0x83, 80, 25, 1, 0x00}, {0x13, 80, 25, 1, 0x00},
        {0xFF, 80, 25, 1, 0x00},
    };
    for (const Case& c : cases) {
        sim::Machine m(text_machine());
        // A record that differs from every row, so each field must be written.
        window = {12, 13, 0x5A, 0, 0x00, 0, 1};
        if (c.graphics_frame == 0) {
            window.graphics_frame = 1;
        }

        set_video_mode(c.mode);

        EXPECT_EQ(window.columns, c.columns) << "mode " << int(c.mode);
        EXPECT_EQ(window.rows, c.rows) << "mode " << int(c.mode);
        EXPECT_EQ(window.graphics_frame, c.graphics_frame) << "mode " << int(c.mode);
        EXPECT_EQ(window.attribute, c.attribute) << "mode " << int(c.mode);
        const auto calls = video_calls(m);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0].in.ah(), 0x00);
        EXPECT_EQ(calls[0].in.al(), c.mode) << "the mode byte goes to the BIOS unchanged";
    }
}

TEST(VideoMode, SetModeThreeSelectsPageZeroAndShowsTheHomedCursor) {
    sim::MachineConfig config = text_machine();
    config.start_video_page = 2;
    sim::Machine m(config);
    window.page = 2;
    page_cursor[0] = {5, 6, 0};
    page_cursor[1] = {7, 8, 0};

    set_video_mode(3);

    EXPECT_EQ(video_services(m), (std::vector<uint8_t>{0x00, 0x05, 0x01, 0x02}));
    const auto calls = video_calls(m);
    EXPECT_EQ(calls[1].in.al(), 0);     // page 0
    EXPECT_EQ(calls[2].in.cx, 0x0607);  // cursor shown
    EXPECT_EQ(calls[3].in.bh(), 0);     // page 0's cursor
    EXPECT_EQ(calls[3].in.dx, 0x0000);  // home
    EXPECT_EQ(window.page, 0);
    EXPECT_EQ(page_cursor[0].column, 0);
    EXPECT_EQ(page_cursor[0].row, 0);
    EXPECT_EQ(page_cursor[0].cursor_visible, 1);
    // Other pages' cursors are not touched.
    EXPECT_EQ(page_cursor[1].column, 7);
    EXPECT_EQ(page_cursor[1].row, 8);
    EXPECT_EQ(page_cursor[1].cursor_visible, 0);
    EXPECT_EQ(m.video_mode(), 3);
    EXPECT_EQ(m.active_page(), 0);
    EXPECT_EQ(m.cursor_shape(), 0x0607);
}

TEST(VideoMode, SetModeKeepsNoticeSelectorAndScrolling) {
    sim::Machine m(text_machine());
    window.notice_selector = 9;
    window.scroll_enabled = 3;
    set_video_mode(1);
    EXPECT_EQ(window.notice_selector, 9);
    EXPECT_EQ(window.scroll_enabled, 3);
}

TEST(VideoMode, SetPageAboveThreeIsIgnored) {
    sim::Machine m(text_machine());
    set_page(4);
    set_page(0xFF);
    EXPECT_TRUE(video_calls(m).empty());
    EXPECT_EQ(window.page, 0);
}

TEST(VideoMode, SetPageThreeMakesItsCursorTheCurrentOne) {
    sim::Machine m(text_machine());
    page_cursor[3] = {20, 10, 1};

    set_page(3);

    EXPECT_EQ(window.page, 3);
    EXPECT_EQ(m.active_page(), 3);
    ASSERT_EQ(video_calls(m).size(), 1u);
    EXPECT_EQ(video_calls(m)[0].in.ah(), 0x05);
    EXPECT_EQ(video_calls(m)[0].in.al(), 3);

    // Output now moves page 3's record and places page 3's BIOS cursor.
    put_char('p');
    EXPECT_EQ(page_cursor[3].column, 21);
    EXPECT_EQ(page_cursor[3].row, 10);
    EXPECT_EQ(page_cursor[0].column, 0);
    EXPECT_EQ(m.page_screen(3).cursor_column, 21);
    EXPECT_EQ(m.page_screen(3).cursor_row, 10);
}

TEST(VideoMode, CursorVisibilitySetsTheShapeAndRecordsTheCurrentPageOnly) {
    sim::Machine m(text_machine());
    set_page(1);
    m.clear_trace();

    set_cursor_visible(0);
    EXPECT_EQ(m.cursor_shape(), 0x2607);
    EXPECT_EQ(page_cursor[1].cursor_visible, 0);
    EXPECT_EQ(page_cursor[0].cursor_visible, 1);
    EXPECT_EQ(page_cursor[2].cursor_visible, 1);

    // Only bit 0 decides; the whole byte is recorded.
    set_cursor_visible(2);
    EXPECT_EQ(m.cursor_shape(), 0x2607);
    EXPECT_EQ(page_cursor[1].cursor_visible, 2);

    set_cursor_visible(1);
    EXPECT_EQ(m.cursor_shape(), 0x0607);
    EXPECT_EQ(page_cursor[1].cursor_visible, 1);

    const auto calls = video_calls(m);
    ASSERT_EQ(calls.size(), 3u);
    for (const sim::InterruptCall& call : calls) {
        EXPECT_EQ(call.in.ah(), 0x01);
    }
    EXPECT_EQ(calls[0].in.cx, 0x2607);
    EXPECT_EQ(calls[2].in.cx, 0x0607);
}

TEST(VideoMode, ClearWindowBlanksEveryCellAndHomesTheCursor) {
    sim::Machine m(text_machine());
    window.attribute = 0x4E;
    for (uint8_t row = 0; row < 25; ++row) {
        put_repeat(80, '#');
    }
    window.attribute = 0x07;
    set_cursor(40, 12);
    m.clear_trace();

    clear_window();

    const sim::Screen screen = m.page_screen(0);
    for (unsigned row = 0; row < 25; ++row) {
        for (unsigned column = 0; column < 80; ++column) {
            ASSERT_EQ(screen.at(column, row), (sim::Cell{' ', 0x07})) << column << "," << row;
        }
    }
    EXPECT_EQ(page_cursor[0].column, 0);
    EXPECT_EQ(page_cursor[0].row, 0);
    EXPECT_EQ(screen.cursor_column, 0);
    EXPECT_EQ(screen.cursor_row, 0);

    const auto calls = video_calls(m);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].in.ah(), 0x07);
    EXPECT_EQ(calls[0].in.al(), 25);
    EXPECT_EQ(calls[0].in.bh(), 0x07);
    EXPECT_EQ(calls[0].in.cx, 0x0000);
    EXPECT_EQ(calls[0].in.dx, 0x184F);
    EXPECT_EQ(calls[1].in.ah(), 0x02);
}

TEST(VideoMode, SetAttributeByKindOfWindow) {
    struct Case {
        uint8_t graphics_frame;
        uint8_t foreground;
        uint8_t background;
        uint8_t attribute;
    };
    const Case cases[] = {
        {0, 0, 7, 0x70},       {0, 7, 0, 0x07},
        {0, 15, 0, 0x0F},      {0, 0x1F, 0x2F, 0xFF},  // high nibbles dropped
        {1, 0, 7, 0x00},       {1, 15, 0, 0x0F},
        {1, 0x1F, 0x2F, 0x0F}, {3, 7, 5, 0x07},  // bit 0 makes it a graphics-frame window
        {2, 7, 5, 0x57},                         // and only bit 0
    };
    for (const Case& c : cases) {
        sim::Machine m(text_machine());
        window.graphics_frame = c.graphics_frame;
        set_attribute(c.foreground, c.background);
        EXPECT_EQ(window.attribute, c.attribute)
            << int(c.graphics_frame) << " " << int(c.foreground) << " " << int(c.background);
        EXPECT_TRUE(video_calls(m).empty());
    }
}

TEST(VideoMode, RestorePutsBackTheModeAndPageFoundAtStart) {
    sim::MachineConfig config = text_machine();
    config.start_video_mode = 1;
    config.start_video_page = 2;
    sim::Machine m(config);

    save_video_mode();
    EXPECT_EQ(saved_video_mode, 1);
    EXPECT_EQ(saved_video_page, 2);
    EXPECT_EQ(video_services(m), (std::vector<uint8_t>{0x0F, 0x0F}));

    set_video_mode(3);
    m.clear_trace();
    restore_video_mode();

    EXPECT_EQ(m.video_mode(), 1);
    EXPECT_EQ(m.active_page(), 2);
    const auto calls = video_calls(m);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].in.ah(), 0x00);
    EXPECT_EQ(calls[0].in.al(), 1);
    EXPECT_EQ(calls[1].in.ah(), 0x05);
    EXPECT_EQ(calls[1].in.al(), 2);
    // The record still describes mode 3.
    EXPECT_EQ(window.columns, 80);
    EXPECT_EQ(window.rows, 25);
    EXPECT_EQ(window.attribute, 0x07);
    EXPECT_EQ(window.page, 0);
}

}  // namespace
