// The three-row title frame in its 80- and 40-column forms, text and
// graphics-frame variants, with either notice.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/window/bios_calls.h"
#include "window/text_output.h"
#include "window/title_frame.h"
#include "window/video_mode.h"
#include "window/window.h"

namespace {

using window_test::row_codes;
using window_test::text_machine;

const char TITLE[] = "8087/80287/80387 Test    ";
const char MODEL[] = "       MOLTRIX (386)      ";
const char VERSION[] = "88.0718-1214";

const std::string NOTICE_A_TEXT(NOTICE_A, NOTICE_LENGTH);
const std::string NOTICE_B_TEXT(NOTICE_B, NOTICE_LENGTH);

std::string times(unsigned count, uint8_t code) {
    return std::string(count, static_cast<char>(code));
}
std::string code(uint8_t c) {
    return times(1, c);
}

std::string high_bit(const std::string& text) {
    std::string out;
    for (char c : text) {
        out.push_back(static_cast<char>(static_cast<uint8_t>(c) | 0x80));
    }
    return out;
}

struct Frame {
    std::string rows[3];
    std::string attributes[3];  // one byte per cell
};

// The frame as its layout tables give it, for one form and variant.
Frame expected_frame(bool narrow, bool graphics, const std::string& notice) {
    const unsigned width = narrow ? 40 : 80;
    const uint8_t edge_attribute = graphics ? 0x00 : 0x70;
    Frame f;
    const std::string middle =
        narrow ? std::string(" ") + std::string(TITLE, 7) + std::string(MODEL + 2, 22) +
                     std::string(VERSION, 7) + " "
               : std::string(" ") + TITLE + MODEL + "     Version " + VERSION + " ";
    const std::string shown_notice = narrow ? notice.substr(10) : notice;
    const unsigned run = narrow ? 1 : 16;
    if (graphics) {
        f.rows[0] = times(width, 0xA0);
        f.rows[1] = code(0xA0) + middle + code(0xA0);
        f.rows[2] =
            code(0xA0) + times(run, 0xA0) + high_bit(shown_notice) + times(run, 0xA0) + code(0xA0);
    } else {
        f.rows[0] = code(0xD5) + times(width - 2, 0xCD) + code(0xB8);
        f.rows[1] = code(0xB3) + middle + code(0xB3);
        f.rows[2] = code(0xD4) + times(run, 0xCD) + shown_notice + times(run, 0xCD) + code(0xBE);
    }
    f.attributes[0] = times(width, edge_attribute);
    f.attributes[1] = code(edge_attribute) + times(width - 2, 0x07) + code(edge_attribute);
    f.attributes[2] = times(width, edge_attribute);
    return f;
}

std::string row_attributes(const sim::Screen& screen, unsigned row, unsigned width) {
    std::string out;
    for (unsigned column = 0; column < width; ++column) {
        out.push_back(static_cast<char>(screen.at(column, row).attribute));
    }
    return out;
}

void expect_frame(const sim::Screen& screen, const Frame& f, unsigned width) {
    for (unsigned row = 0; row < 3; ++row) {
        ASSERT_EQ(f.rows[row].size(), width) << "expected row " << row;
        EXPECT_EQ(row_codes(screen, row, 0, width), f.rows[row]) << "row " << row;
        EXPECT_EQ(row_attributes(screen, row, width), f.attributes[row])
            << "attributes of row " << row;
    }
}

TEST(TitleFrame, NoticesAreDistinctAndPrintable) {
    EXPECT_NE(NOTICE_A_TEXT, NOTICE_B_TEXT);
    for (const std::string* notice : {&NOTICE_A_TEXT, &NOTICE_B_TEXT}) {
        for (char c : *notice) {
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << *notice;
        }
    }
}

TEST(TitleFrame, EightyColumnTextFrame) {
    sim::Machine m(text_machine());
    set_video_mode(3);
    window.attribute = 0x1E;  // whatever was in force before: not kept

    draw_title_frame(TITLE, MODEL, VERSION);

    const sim::Screen screen = m.page_screen(0);
    expect_frame(screen, expected_frame(false, false, NOTICE_A_TEXT), 80);
    EXPECT_EQ(row_codes(screen, 3), std::string(80, ' '));
    EXPECT_EQ(page_cursor[0].column, 0);
    EXPECT_EQ(page_cursor[0].row, 3);
    EXPECT_EQ(screen.cursor_row, 3);
    EXPECT_EQ(window.attribute, 0x0F);

    // The driver's new_line then starts the report on the first scrolling row.
    new_line();
    EXPECT_EQ(page_cursor[0].row, TITLE_ROWS);
}

TEST(TitleFrame, EveryFormWithEitherNotice) {
    struct Case {
        bool narrow;
        bool graphics;
        uint8_t notice_selector;
    };
    const Case cases[] = {
        {false, false, 0}, {false, false, 1}, {false, true, 0}, {false, true, 0x80},
        {true, false, 0},  {true, false, 2},  {true, true, 0},  {true, true, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.narrow ? "40" : "80") << " columns, "
                                        << (c.graphics ? "graphics" : "text") << ", selector "
                                        << int(c.notice_selector));
        sim::Machine m(text_machine());
        set_video_mode(c.narrow ? 1 : 3);
        // The layer only looks at the record, so the graphics-frame variant can
        // be drawn on a text page where every cell can be read back.
        if (c.graphics) {
            window.graphics_frame = 1;
            window.attribute = 0x00;
        }
        window.notice_selector = c.notice_selector;
        const unsigned width = c.narrow ? 40 : 80;

        draw_title_frame(TITLE, MODEL, VERSION);

        const std::string& notice = c.notice_selector == 0 ? NOTICE_A_TEXT : NOTICE_B_TEXT;
        expect_frame(m.page_screen(0), expected_frame(c.narrow, c.graphics, notice), width);
        EXPECT_EQ(page_cursor[0].column, 0);
        EXPECT_EQ(page_cursor[0].row, 3);
        EXPECT_EQ(window.attribute, c.graphics ? 0x00 : 0x0F);
    }
}

TEST(TitleFrame, GraphicsFrameKeepsTheAttributeFoundAtEntryAndNoBoxCodes) {
    sim::Machine m(text_machine());
    set_video_mode(3);
    window.graphics_frame = 1;
    window.attribute = 0x0C;

    draw_title_frame(TITLE, MODEL, VERSION);

    EXPECT_EQ(window.attribute, 0x0C);
    const sim::Screen screen = m.page_screen(0);
    for (unsigned row = 0; row < 3; ++row) {
        for (unsigned column = 0; column < 80; ++column) {
            const uint8_t c = screen.at(column, row).character;
            const bool box =
                c == 0xD5 || c == 0xCD || c == 0xB8 || c == 0xB3 || c == 0xD4 || c == 0xBE;
            EXPECT_FALSE(box) << column << "," << row;
        }
    }
}

TEST(TitleFrame, NarrowFormLeavesOutTheVersionLabel) {
    sim::Machine m(text_machine());
    set_video_mode(1);
    draw_title_frame(TITLE, MODEL, VERSION);
    const std::string middle = row_codes(m.page_screen(0), 1, 0, 40);
    EXPECT_EQ(middle.find("Version"), std::string::npos);
    EXPECT_NE(middle.find("8087/80"), std::string::npos);
    EXPECT_NE(middle.find("88.0718"), std::string::npos);
    EXPECT_EQ(middle.find("88.0718-"), std::string::npos);
}

}  // namespace
