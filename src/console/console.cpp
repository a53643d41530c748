#include "console/console.h"

#include "dos/process_services.h"
#include "pc/pc.h"

uint8_t display_path = DISPLAY_PATH_UNKNOWN;
uint8_t console_row_limit = 0;
uint8_t console_attribute = 0x07;
uint8_t console_wrap = 1;
uint8_t cursor_on = 1;
uint16_t saved_cursor_shape = 0x0607;

namespace {

constexpr uint8_t VIDEO_INTERRUPT = 0x10;
constexpr uint8_t FAST_CONSOLE_INTERRUPT = 0x29;

constexpr uint8_t SERVICE_SET_MODE = 0x00;
constexpr uint8_t SERVICE_CURSOR_SHAPE = 0x01;
constexpr uint8_t SERVICE_SET_CURSOR = 0x02;
constexpr uint8_t SERVICE_READ_CURSOR = 0x03;
constexpr uint8_t SERVICE_SCROLL_UP = 0x06;
constexpr uint8_t SERVICE_WRITE_CELL = 0x09;
constexpr uint8_t SERVICE_TELETYPE = 0x0E;
constexpr uint8_t SERVICE_GET_MODE = 0x0F;

// Bit 7 of a mode number: the mode set leaves video memory as it was.
constexpr uint8_t KEEP_VIDEO_MEMORY = 0x80;

// A BIOS without a video service leaves AL as it was.
constexpr uint8_t NO_VIDEO_ANSWER = 0xFF;

constexpr uint8_t BIOS_ROWS = 25;
constexpr uint8_t DEVICE_ROWS = 26;
constexpr uint8_t LAST_COLUMN = 79;
constexpr uint8_t CONSOLE_PAGE = 0;

constexpr uint8_t BACKSPACE = 0x08;
constexpr uint8_t CARRIAGE_RETURN = 0x0D;
constexpr uint8_t LINE_FEED = 0x0A;
constexpr uint8_t BELL = 0x07;

constexpr uint16_t CURSOR_HIDE_BIT = 0x2000;  // bit 5 of the start line
constexpr uint8_t DEFAULT_END_LINE = 0x67;    // an end line some BIOSes report for the default
constexpr uint16_t COLOUR_CURSOR = 0x0607;
constexpr uint16_t MONOCHROME_CURSOR = 0x0B0C;
constexpr uint8_t MONOCHROME_MODE = 7;

// The console device's escape sequences, each ended by a "$" that is not sent.
const char CLEAR_SEQUENCE[] = "\x1B[2J$";
const char CURSOR_ON_SEQUENCE[] = "\x1B[3;3z$";
const char CURSOR_OFF_SEQUENCE[] = "\x1B[3;4z$";

bool bios_path() {
    return has_bios_video() == DISPLAY_PATH_BIOS;
}

void video_call(pc::Registers& regs) {
    pc::call_interrupt(VIDEO_INTERRUPT, regs);
}

pc::Registers video_service(uint8_t service) {
    pc::Registers regs;
    regs.set_ah(service);
    video_call(regs);
    return regs;
}

void set_cursor_shape(uint16_t shape) {
    pc::Registers regs;
    regs.set_ah(SERVICE_CURSOR_SHAPE);
    regs.cx = shape;
    video_call(regs);
}

void place_cursor(uint8_t column, uint8_t row) {
    pc::Registers regs;
    regs.set_ah(SERVICE_SET_CURSOR);
    regs.set_bh(CONSOLE_PAGE);
    regs.set_dh(row);
    regs.set_dl(column);
    video_call(regs);
}

void line_feed(uint8_t column, uint8_t row) {
    row = static_cast<uint8_t>(row + 1);
    if (row >= console_row_limit) {
        row = static_cast<uint8_t>(console_row_limit - 1);
        console_scroll_up();
    }
    place_cursor(column, row);
}

void bios_put_char(uint8_t character) {
    pc::Registers where;
    where.set_ah(SERVICE_READ_CURSOR);
    where.set_bh(CONSOLE_PAGE);
    video_call(where);
    uint8_t row = where.dh();
    uint8_t column = where.dl();

    switch (character) {
        case BACKSPACE:
            // Moves back without erasing, and never past column 0.
            if (column != 0) {
                column = static_cast<uint8_t>(column - 1);
            }
            place_cursor(column, row);
            return;
        case CARRIAGE_RETURN:
            place_cursor(0, row);
            return;
        case LINE_FEED:
            line_feed(column, row);
            return;
        case BELL: {
            // The teletype service sounds the beep and leaves the cursor alone.
            pc::Registers regs;
            regs.set_ah(SERVICE_TELETYPE);
            regs.set_al(BELL);
            regs.set_bh(CONSOLE_PAGE);
            regs.set_bl(0x07);
            video_call(regs);
            return;
        }
        default:
            break;
    }

    pc::Registers regs;
    regs.set_ah(SERVICE_WRITE_CELL);
    regs.set_al(character);
    regs.set_bh(CONSOLE_PAGE);
    regs.set_bl(console_attribute);
    regs.cx = 1;
    video_call(regs);
    if (column < LAST_COLUMN) {
        place_cursor(static_cast<uint8_t>(column + 1), row);
    } else if (console_wrap == 1) {
        line_feed(0, row);
    } else {
        // No wrap: the next character overwrites this one.
        place_cursor(column, row);
    }
}

}  // namespace

uint8_t has_bios_video() {
    if (display_path != DISPLAY_PATH_UNKNOWN) {
        return display_path;
    }
    pc::Registers regs;
    regs.set_ah(SERVICE_GET_MODE);
    regs.set_al(NO_VIDEO_ANSWER);
    video_call(regs);
    display_path = regs.al() == NO_VIDEO_ANSWER ? DISPLAY_PATH_DOS : DISPLAY_PATH_BIOS;
    return display_path;
}

void console_rows() {
    console_row_limit = bios_path() ? BIOS_ROWS : DEVICE_ROWS;
}

void console_clear_screen() {
    if (bios_path()) {
        // Setting the current mode again clears the screen, homes the cursor
        // and shows page 0. Bit 7 of the mode byte would tell the BIOS to keep
        // video memory, so it goes back cleared.
        const uint8_t mode = video_service(SERVICE_GET_MODE).al();
        pc::Registers regs;
        regs.set_ah(SERVICE_SET_MODE);
        regs.set_al(static_cast<uint8_t>(mode & ~KEEP_VIDEO_MEMORY));
        video_call(regs);
    } else {
        console_write_text(CLEAR_SEQUENCE);
    }
    console_cursor(1);
}

void console_cursor(uint8_t show) {
    if (show == 1) {
        if (cursor_on & 1) {
            return;
        }
        cursor_on = 1;
        if (!bios_path()) {
            raw_write_text(CURSOR_ON_SEQUENCE);
            return;
        }
        const uint8_t mode = video_service(SERVICE_GET_MODE).al();
        uint16_t shape = static_cast<uint16_t>(saved_cursor_shape & ~CURSOR_HIDE_BIT);
        if ((shape & 0x00FF) == DEFAULT_END_LINE) {
            shape = mode == MONOCHROME_MODE ? MONOCHROME_CURSOR : COLOUR_CURSOR;
        }
        set_cursor_shape(shape);
        return;
    }

    if (!(cursor_on & 1)) {
        return;
    }
    cursor_on = 0;
    if (!bios_path()) {
        raw_write_text(CURSOR_OFF_SEQUENCE);
        return;
    }
    const uint8_t page = video_service(SERVICE_GET_MODE).bh();
    pc::Registers regs;
    regs.set_ah(SERVICE_READ_CURSOR);
    regs.set_bh(page);
    video_call(regs);
    saved_cursor_shape = regs.cx;
    set_cursor_shape(static_cast<uint16_t>(saved_cursor_shape | CURSOR_HIDE_BIT));
}

void console_put_char(uint8_t character) {
    if (!bios_path()) {
        // The console device gets every byte unchanged.
        pc::Registers regs;
        regs.set_al(character);
        pc::call_interrupt(FAST_CONSOLE_INTERRUPT, regs);
        return;
    }
    bios_put_char(character);
}

void console_write_text(const char* text) {
    for (; *text != '$'; ++text) {
        console_put_char(static_cast<uint8_t>(*text));
    }
}

void console_scroll_up() {
    pc::Registers regs;
    regs.set_ah(SERVICE_SCROLL_UP);
    regs.set_al(1);
    regs.set_bh(console_attribute);
    regs.set_ch(0);
    regs.set_cl(0);
    regs.set_dh(static_cast<uint8_t>(console_row_limit - 1));
    regs.set_dl(LAST_COLUMN);
    video_call(regs);
}
