#include "window/video_mode.h"

#include "pc/pc.h"
#include "window/text_output.h"
#include "window/video_service.h"
#include "window/window.h"

uint8_t saved_video_mode = 0;
uint8_t saved_video_page = 0;
uint8_t start_video_page = 0;

namespace {

constexpr uint8_t SERVICE_SET_MODE = 0x00;
constexpr uint8_t SERVICE_CURSOR_SHAPE = 0x01;
constexpr uint8_t SERVICE_SELECT_PAGE = 0x05;
constexpr uint8_t SERVICE_SCROLL_DOWN = 0x07;

// Scan lines 6 to 7 of the cell; bit 5 of the start line hides the cursor.
constexpr uint16_t CURSOR_SHOWN = 0x0607;
constexpr uint16_t CURSOR_HIDDEN = 0x2607;

constexpr uint8_t LAST_PAGE = PAGE_COUNT - 1;

struct ModeWindow {
    uint8_t mode;
    uint8_t columns;
    uint8_t rows;
    uint8_t graphics_frame;
    uint8_t attribute;
};

const ModeWindow MODE_TABLE[] = {
    {0x02, 80, 25, 0, 0x07}, {0x03, 80, 25, 0, 0x07}, {0x07, 80, 25, 0, 0x07},
    {0x00, 40, 25, 0, 0x07}, {0x01, 40, 25, 0, 0x07}, {0x04, 40, 25, 1, 0x00},
    {0x05, 40, 25, 1, 0x00}, {0x40, 80, 50, 1, 0x00}, {0x48, 80, 50, 1, 0x00},
};
// Any mode not in the table, a mode number with bit 7 set included.
constexpr ModeWindow OTHER_MODE = {0xFF, 80, 25, 1, 0x00};

const ModeWindow& mode_window(uint8_t mode) {
    for (const ModeWindow& entry : MODE_TABLE) {
        if (entry.mode == mode) {
            return entry;
        }
    }
    return OTHER_MODE;
}

// A service that reads AX alone (BX to DX are 0); one copy of the zeros keeps
// the code short.
void bios_call_with_ax(uint16_t ax) {
    window_video(ax);
}

void bios_set_mode(uint8_t mode) {
    bios_call_with_ax(register_word(SERVICE_SET_MODE, mode));
}

void bios_select_page(uint8_t page) {
    bios_call_with_ax(register_word(SERVICE_SELECT_PAGE, page));
}

const pc::Registers& bios_get_mode() {
    return window_video_state();
}

}  // namespace

void save_video_mode() {
    saved_video_mode = bios_get_mode().al();
    saved_video_page = bios_get_mode().bh();
}

void restore_video_mode() {
    // The window record is left alone: it keeps describing the mode set last.
    bios_set_mode(saved_video_mode);
    bios_select_page(saved_video_page);
}

void save_start_page() {
    start_video_page = bios_get_mode().bh();
}

void restore_start_page() {
    bios_select_page(start_video_page);
}

void set_video_mode(uint8_t mode) {
    bios_set_mode(mode);
    set_page(0);
    set_cursor_visible(1);
    // Row 0, column 0 lies inside every window, so the bounds test of the
    // previous size cannot refuse it.
    set_cursor(0, 0);
    // Whether the BIOS took the mode is not asked: the window follows the table.
    const ModeWindow& entry = mode_window(mode);
    window.columns = entry.columns;
    window.rows = entry.rows;
    window.graphics_frame = entry.graphics_frame;
    window.attribute = entry.attribute;
}

void set_page(uint8_t page) {
    if (page > LAST_PAGE) {
        return;
    }
    window.page = page;
    bios_select_page(page);
}

void set_cursor_visible(uint8_t visible) {
    page_cursor[window.page & LAST_PAGE].cursor_visible = visible;
    // The shape is one for all pages; only the recorded flag is per page.
    window_video(register_word(SERVICE_CURSOR_SHAPE, 0), 0,
                 (visible & 1) ? CURSOR_SHOWN : CURSOR_HIDDEN);
}

void clear_window() {
    // Scrolling down by the window's full height blanks every cell, the title
    // rows included.
    // The bottom right corner from the window's size read as one word (rows
    // high, columns low, as DH and DL): neither is 0, so one subtraction takes
    // 1 from each without a borrow.
    const uint16_t size = register_word_at(&window.columns);
    window_video(register_word(SERVICE_SCROLL_DOWN, window.rows),
                 register_word(window.attribute, 0), register_word(0, 0),
                 static_cast<uint16_t>(size - register_word(1, 1)));
    set_cursor(0, 0);
}

void set_attribute(uint8_t foreground, uint8_t background) {
    if (window.graphics_frame & 1) {
        // A graphics-frame window has a foreground colour only.
        window.attribute = static_cast<uint8_t>(foreground & 0x0F);
    } else {
        window.attribute = static_cast<uint8_t>(((background & 0x0F) << 4) | (foreground & 0x0F));
    }
}
