// Character, text and number output of the window: wrap, scroll below the
// title rows, control codes, the bounded cursor move and put_decimal.
#include <gtest/gtest.h>

#include <string>

#include "tests/window/bios_calls.h"
#include "window/text_output.h"
#include "window/window.h"

namespace {

using window_test::blank_screen;
using window_test::row_codes;
using window_test::text_machine;
using window_test::video_calls;
using window_test::video_services;

void put(const std::string& text) {
    put_text(text.data(), static_cast<uint16_t>(text.size()));
}

struct Position {
    uint8_t column;
    uint8_t row;
};

Position cursor_of_page(uint8_t page) {
    return {page_cursor[page].column, page_cursor[page].row};
}

// Every row of the screen gets its own letter, so that a scroll shows which
// rows moved.
void fill_rows_with_letters() {
    for (uint8_t row = 0; row < 25; ++row) {
        set_cursor(0, row);
        put_repeat(79, static_cast<uint8_t>('A' + row));
    }
}

TEST(TextOutput, WritesAtLoadWithoutAnySetUp) {
    sim::Machine m(text_machine());
    blank_screen(m);
    put_char('Q');

    const sim::Screen screen = m.page_screen(0);
    EXPECT_EQ(screen.at(0, 0).character, 'Q');
    EXPECT_EQ(screen.at(0, 0).attribute, 0x07);
    EXPECT_EQ(screen.cursor_column, 1);
    EXPECT_EQ(screen.cursor_row, 0);
    // One cell write and one cursor placement per character.
    const auto calls = video_calls(m);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].in.ah(), 0x09);
    EXPECT_EQ(calls[0].in.al(), 'Q');
    EXPECT_EQ(calls[0].in.bh(), 0);
    EXPECT_EQ(calls[0].in.bl(), 0x07);
    EXPECT_EQ(calls[0].in.cx, 1);
    EXPECT_EQ(calls[1].in.ah(), 0x02);
    EXPECT_EQ(calls[1].in.bh(), 0);
    EXPECT_EQ(calls[1].in.dx, 0x0001);
}

TEST(TextOutput, FullRowWrapsAtOnceAndNewLineThenLeavesAnEmptyRow) {
    sim::Machine m(text_machine());
    blank_screen(m);
    put_repeat(80, 'x');
    EXPECT_EQ(cursor_of_page(0).column, 0);
    EXPECT_EQ(cursor_of_page(0).row, 1);

    new_line();
    EXPECT_EQ(cursor_of_page(0).column, 0);
    EXPECT_EQ(cursor_of_page(0).row, 2);
    const sim::Screen screen = m.page_screen(0);
    EXPECT_EQ(row_codes(screen, 0), std::string(80, 'x'));
    EXPECT_EQ(row_codes(screen, 1), std::string(80, ' '));
    EXPECT_EQ(screen.cursor_row, 2);
    EXPECT_EQ(screen.cursor_column, 0);
}

TEST(TextOutput, OneShortOfTheWidthStaysInTheLastColumn) {
    sim::Machine m(text_machine());
    blank_screen(m);
    put_repeat(79, 'x');
    EXPECT_EQ(cursor_of_page(0).column, 79);
    EXPECT_EQ(cursor_of_page(0).row, 0);
    EXPECT_EQ(m.page_screen(0).cursor_column, 79);
}

TEST(TextOutput, LastCellOfLastRowScrollsBelowTheTitleRows) {
    sim::Machine m(text_machine());
    blank_screen(m);
    window.attribute = 0x1E;
    fill_rows_with_letters();
    set_cursor(79, 24);
    m.clear_trace();

    put_char('z');

    const sim::Screen screen = m.page_screen(0);
    for (uint8_t row = 0; row < 4; ++row) {
        EXPECT_EQ(screen.at(0, row).character, 'A' + row) << "title row " << int(row);
    }
    for (uint8_t row = 4; row < 23; ++row) {
        EXPECT_EQ(screen.at(0, row).character, 'A' + row + 1) << "row " << int(row);
    }
    // The old last row (with the 'z' just written) moved up; the new one is blank.
    EXPECT_EQ(screen.at(0, 23).character, 'Y');
    EXPECT_EQ(screen.at(79, 23).character, 'z');
    EXPECT_EQ(row_codes(screen, 24), std::string(80, ' '));
    EXPECT_EQ(screen.at(40, 24).attribute, 0x1E);
    EXPECT_EQ(cursor_of_page(0).column, 0);
    EXPECT_EQ(cursor_of_page(0).row, 24);
    EXPECT_EQ(screen.cursor_row, 24);
    EXPECT_EQ(screen.cursor_column, 0);

    const auto calls = video_calls(m);
    ASSERT_EQ(calls.size(), 3u);  // the cell, the scroll, the cursor
    EXPECT_EQ(calls[1].in.ah(), 0x06);
    EXPECT_EQ(calls[1].in.al(), 1);
    EXPECT_EQ(calls[1].in.bh(), 0x1E);
    EXPECT_EQ(calls[1].in.cx, 0x0400);
    EXPECT_EQ(calls[1].in.dx, 0x184F);
}

TEST(TextOutput, LineFeedOnLastRowScrollsAndKeepsTheColumn) {
    sim::Machine m(text_machine());
    blank_screen(m);
    fill_rows_with_letters();
    set_cursor(33, 24);

    put_char('\n');

    const sim::Screen screen = m.page_screen(0);
    EXPECT_EQ(screen.at(0, 3).character, 'D');
    EXPECT_EQ(screen.at(0, 4).character, 'F');
    EXPECT_EQ(screen.at(0, 23).character, 'Y');
    EXPECT_EQ(row_codes(screen, 24), std::string(80, ' '));
    EXPECT_EQ(cursor_of_page(0).column, 33);
    EXPECT_EQ(cursor_of_page(0).row, 24);
}

TEST(TextOutput, CarriageReturnKeepsRowAndLineFeedKeepsColumn) {
    sim::Machine m(text_machine());
    blank_screen(m);
    set_cursor(17, 6);
    put_char('\r');
    EXPECT_EQ(cursor_of_page(0).column, 0);
    EXPECT_EQ(cursor_of_page(0).row, 6);

    set_cursor(17, 6);
    m.clear_trace();
    put_char('\n');
    EXPECT_EQ(cursor_of_page(0).column, 17);
    EXPECT_EQ(cursor_of_page(0).row, 7);
    // Control actions only place the cursor; no cell is written.
    EXPECT_EQ(video_services(m), std::vector<uint8_t>{0x02});
}

TEST(TextOutput, BackspaceMovesWithoutErasing) {
    struct Case {
        Position from;
        Position to;
    };
    const Case cases[] = {
        {{5, 7}, {4, 7}},   // within a row
        {{0, 7}, {79, 6}},  // to the last column of the row above
        {{0, 0}, {0, 0}},   // home: nothing to do
    };
    for (const Case& c : cases) {
        sim::Machine m(text_machine());
        blank_screen(m);
        fill_rows_with_letters();
        set_cursor(c.from.column, c.from.row);
        const sim::Screen before = m.page_screen(0);

        put_char(0x08);

        EXPECT_EQ(cursor_of_page(0).column, c.to.column)
            << int(c.from.column) << "," << int(c.from.row);
        EXPECT_EQ(cursor_of_page(0).row, c.to.row) << int(c.from.column) << "," << int(c.from.row);
        EXPECT_EQ(m.page_screen(0).cells, before.cells);
    }
}

TEST(TextOutput, OtherControlCodesAreDrawnAsGlyphs) {
    for (uint8_t code : {0x00, 0x07, 0x09, 0x1B, 0x0C, 0x7F, 0xFF}) {
        sim::Machine m(text_machine());
        blank_screen(m);
        set_cursor(10, 5);
        put_char(code);
        EXPECT_EQ(m.page_screen(0).at(10, 5).character, code) << int(code);
        EXPECT_EQ(cursor_of_page(0).column, 11) << int(code);
        EXPECT_EQ(cursor_of_page(0).row, 5) << int(code);
    }
}

TEST(TextOutput, SetCursorOutsideTheWindowChangesNothing) {
    sim::Machine m(text_machine());
    blank_screen(m);
    set_cursor(12, 3);
    m.clear_trace();

    set_cursor(80, 0);
    set_cursor(0, 25);
    set_cursor(255, 255);

    EXPECT_TRUE(video_calls(m).empty());
    EXPECT_EQ(cursor_of_page(0).column, 12);
    EXPECT_EQ(cursor_of_page(0).row, 3);
    EXPECT_EQ(m.page_screen(0).cursor_column, 12);

    // The bounds follow the record: a narrow window refuses column 40.
    window.columns = 40;
    set_cursor(40, 0);
    EXPECT_TRUE(video_calls(m).empty());
    set_cursor(39, 24);
    EXPECT_EQ(cursor_of_page(0).column, 39);
    EXPECT_EQ(cursor_of_page(0).row, 24);
}

TEST(TextOutput, ZeroCountsMakeNoBiosCall) {
    sim::Machine m(text_machine());
    blank_screen(m);
    set_cursor(3, 9);
    m.clear_trace();

    put_text("abc", 0);
    put_repeat(0, 'x');
    put_decimal(123, 0, 0);

    EXPECT_TRUE(video_calls(m).empty());
    EXPECT_EQ(cursor_of_page(0).column, 3);
    EXPECT_EQ(cursor_of_page(0).row, 9);
}

TEST(TextOutput, TextMayHoldAnyCodeAndHasNoTerminator) {
    sim::Machine m(text_machine());
    blank_screen(m);
    const char text[] = {'a', '\0', 'b', '\x1B', 'c', 'X'};
    put_text(text, 5);
    EXPECT_EQ(row_codes(m.page_screen(0), 0, 0, 6), std::string("a\0b\x1B"
                                                                "c ",
                                                                6));
    EXPECT_EQ(cursor_of_page(0).column, 5);
}

TEST(TextOutput, OutputGoesToTheWindowPageWithItsOwnCursor) {
    sim::Machine m(text_machine());
    blank_screen(m);
    window.page = 2;
    set_cursor(7, 9);

    put("hi");

    EXPECT_EQ(m.page_screen(2).at(7, 9).character, 'h');
    EXPECT_EQ(m.page_screen(2).at(8, 9).character, 'i');
    EXPECT_EQ(m.page_screen(0).at(7, 9).character, ' ');
    EXPECT_EQ(cursor_of_page(2).column, 9);
    EXPECT_EQ(cursor_of_page(0).column, 0);
    for (const sim::InterruptCall& call : video_calls(m)) {
        EXPECT_EQ(call.in.bh(), 2);
    }
}

TEST(TextOutput, WithoutScrollingTheRowRunsOffAndTheCursorStays) {
    sim::Machine m(text_machine());
    blank_screen(m);
    window.scroll_enabled = 0;
    set_cursor(5, 24);
    m.clear_trace();

    put_char('\n');

    EXPECT_EQ(cursor_of_page(0).row, 25);
    EXPECT_EQ(video_calls(m).size(), 0u);  // neither a scroll nor a placement
    EXPECT_EQ(m.page_screen(0).cursor_row, 24);
}

TEST(TextOutput, PutDecimalDigitsAndLeadingZeros) {
    struct Case {
        uint16_t value;
        uint8_t count;
        uint8_t mode;
        const char* shown;
    };
    const Case cases[] = {
        {7, 3, 0, "007"},     {7, 3, 1, "  7"},       {7, 3, 3, "7"},       {7, 3, 2, "007"},
        {0, 3, 1, "  0"},     {0, 3, 3, "0"},         {100, 5, 1, "  100"}, {65535, 5, 0, "65535"},
        {12345, 2, 0, "45"},  {12345, 9, 0, "12345"}, {123, 0, 0, ""},      {42, 9, 1, "   42"},
        {1005, 4, 3, "1005"}, {60003, 3, 1, "  3"},   {9, 1, 0, "9"},       {0, 5, 0, "00000"},
        {70, 5, 3, "70"},     {0, 1, 3, "0"},
    };
    for (const Case& c : cases) {
        sim::Machine m(text_machine());
        blank_screen(m);
        put_char('[');
        put_decimal(c.value, c.count, c.mode);
        put_char(']');
        const std::string expected = "[" + std::string(c.shown) + "]";
        EXPECT_EQ(row_codes(m.page_screen(0), 0, 0, static_cast<unsigned>(expected.size())),
                  expected)
            << c.value << " count " << int(c.count) << " mode " << int(c.mode);
    }
}

}  // namespace
