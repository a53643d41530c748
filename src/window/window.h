// The window text layer's state: one window record and a cursor per page.
#pragma once

#include <stdint.h>

constexpr uint8_t TITLE_ROWS = 4;  // rows above the scrolling region
constexpr uint8_t PAGE_COUNT = 4;

// Word-aligned, as is a page's cursor: a pair of byte fields that a BIOS call
// takes as one register (attribute and page, column and row) is read as one
// word (register_word_at).
struct alignas(2) Window {
    uint8_t columns;
    uint8_t rows;
    uint8_t attribute;
    uint8_t page;
    uint8_t graphics_frame;   // flag: the title frame is drawn without box characters
    uint8_t notice_selector;  // 0: notice A on the frame, otherwise notice B
    uint8_t scroll_enabled;   // flag
};

// Four bytes, so that a page's cursor is found by a shift: a multiplication
// by three is a call on the 8086, and every character drawn looks its cursor up.
struct alignas(2) PageCursor {
    uint8_t column;
    uint8_t row;
    uint8_t cursor_visible;  // flag, as last requested for this page
    uint8_t unused = 0;
};

extern Window window;
extern PageCursor page_cursor[PAGE_COUNT];
