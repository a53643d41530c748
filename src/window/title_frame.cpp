#include "window/title_frame.h"

#include <stdint.h>

#include "window/text_output.h"
#include "window/video_mode.h"
#include "window/window.h"

// The notices are counted texts without a terminator; the macro spells out the
// characters of a literal so that the array holds exactly its 46 characters.
#define CHARS_8(s, i) s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5], s[i + 6], s[i + 7]
#define NOTICE_CHARS(s)                                                                      \
    {                                                                                        \
        CHARS_8(s, 0), CHARS_8(s, 8), CHARS_8(s, 16), CHARS_8(s, 24), CHARS_8(s, 32), s[40], \
            s[41], s[42], s[43], s[44], s[45]                                                \
    }

#define NOTICE_A_TEXT "   coptest     Numeric Coprocessor Diagnostic "
#define NOTICE_B_TEXT " (c) 2026 The coptest developers, MIT License "
static_assert(sizeof(NOTICE_A_TEXT) - 1 == NOTICE_LENGTH, "notice A must be 46 characters");
static_assert(sizeof(NOTICE_B_TEXT) - 1 == NOTICE_LENGTH, "notice B must be 46 characters");

const char NOTICE_A[NOTICE_LENGTH] = NOTICE_CHARS(NOTICE_A_TEXT);
const char NOTICE_B[NOTICE_LENGTH] = NOTICE_CHARS(NOTICE_B_TEXT);

namespace {

constexpr uint8_t TOP_LEFT = 0xD5;      // down single and right double
constexpr uint8_t HORIZONTAL = 0xCD;    // double horizontal
constexpr uint8_t TOP_RIGHT = 0xB8;     // down single and left double
constexpr uint8_t VERTICAL = 0xB3;      // light vertical
constexpr uint8_t BOTTOM_LEFT = 0xD4;   // up single and right double
constexpr uint8_t BOTTOM_RIGHT = 0xBE;  // up single and left double
// A space with bit 7 set: the border cell of a graphics-frame window, which
// has no box-drawing characters.
constexpr uint8_t GRAPHICS_BORDER = 0xA0;
constexpr uint8_t HIGH_BIT = 0x80;

constexpr uint8_t NARROW_COLUMNS = 40;
constexpr uint8_t BOTTOM_EDGE_RUN = 16;  // edge cells on each side of the notice, 80 columns

constexpr uint16_t TITLE_LENGTH = 25;
constexpr uint16_t MODEL_NAME_LENGTH = 26;
constexpr uint16_t VERSION_LENGTH = 12;
// The 40-column form shows the start of the title and the version and the
// middle of the model name.
constexpr uint16_t NARROW_TITLE_LENGTH = 7;
constexpr uint16_t NARROW_MODEL_NAME_START = 2;
constexpr uint16_t NARROW_MODEL_NAME_LENGTH = 22;
constexpr uint16_t NARROW_VERSION_LENGTH = 7;
constexpr uint8_t NARROW_NOTICE_START = 10;
constexpr uint8_t NARROW_NOTICE_LENGTH = 36;

const char VERSION_LABEL[] = {' ', ' ', ' ', ' ', ' ', 'V', 'e', 'r', 's', 'i', 'o', 'n', ' '};
static_assert(sizeof(VERSION_LABEL) == 13);
static_assert(NARROW_NOTICE_START + NARROW_NOTICE_LENGTH == NOTICE_LENGTH);

uint8_t attribute_at_entry = 0;  // put back in a graphics-frame window

bool graphics_frame() {
    return (window.graphics_frame & 1) != 0;
}

const char* selected_notice() {
    return window.notice_selector == 0 ? NOTICE_A : NOTICE_B;
}

void put_border(uint8_t box_character) {
    put_char(graphics_frame() ? GRAPHICS_BORDER : box_character);
}

void put_notice(uint8_t start, uint8_t count) {
    const char* notice = selected_notice();
    if (!graphics_frame()) {
        put_text(notice + start, count);
        return;
    }
    for (const char* at = notice + start; at != notice + start + count; ++at) {
        put_char(static_cast<uint8_t>(static_cast<uint8_t>(*at) | HIGH_BIT));
    }
}

void draw_top_edge(uint8_t columns) {
    if (graphics_frame()) {
        put_repeat(columns, GRAPHICS_BORDER);
        return;
    }
    put_char(TOP_LEFT);
    put_repeat(static_cast<uint8_t>(columns - 2), HORIZONTAL);
    put_char(TOP_RIGHT);
}

void draw_bottom_edge(bool narrow) {
    const uint8_t edge = graphics_frame() ? GRAPHICS_BORDER : HORIZONTAL;
    put_border(BOTTOM_LEFT);
    if (narrow) {
        put_char(edge);
        put_notice(NARROW_NOTICE_START, NARROW_NOTICE_LENGTH);
        put_char(edge);
    } else {
        put_repeat(BOTTOM_EDGE_RUN, edge);
        put_notice(0, NOTICE_LENGTH);
        put_repeat(BOTTOM_EDGE_RUN, edge);
    }
    put_border(BOTTOM_RIGHT);
}

}  // namespace

void draw_title_frame(const char* title, const char* model_name, const char* version) {
    const uint8_t columns = window.columns;
    const bool narrow = columns == NARROW_COLUMNS;
    attribute_at_entry = window.attribute;

    // Each row is exactly as wide as the window; the immediate wrap of
    // put_char carries the cursor to the next row.
    set_attribute(0, 7);
    const uint8_t frame_attribute = window.attribute;  // the edges', again below
    draw_top_edge(columns);
    put_border(VERTICAL);

    set_attribute(7, 0);
    put_char(' ');
    if (narrow) {
        put_text(title, NARROW_TITLE_LENGTH);
        put_text(model_name + NARROW_MODEL_NAME_START, NARROW_MODEL_NAME_LENGTH);
        put_text(version, NARROW_VERSION_LENGTH);
    } else {
        put_text(title, TITLE_LENGTH);
        put_text(model_name, MODEL_NAME_LENGTH);
        put_text(VERSION_LABEL, sizeof(VERSION_LABEL));
        put_text(version, VERSION_LENGTH);
    }
    put_char(' ');

    window.attribute = frame_attribute;
    put_border(VERTICAL);
    draw_bottom_edge(narrow);

    // A text window keeps bright white on black for the report below the frame.
    set_attribute(15, 0);
    if (graphics_frame()) {
        window.attribute = attribute_at_entry;
    }
}
