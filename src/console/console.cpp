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

// A BIOS video call with AX to DX as given and the other registers 0; what it
// returns stays in the shared set (service_registers) until the next call.
const pc::Registers& video_call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    pc::Registers& regs = service_registers(ax);
    regs.bx = bx;
    regs.cx = cx;
    regs.dx = dx;
    pc::call_interrupt(VIDEO_INTERRUPT, regs);
    return regs;
}

uint16_t word(uint8_t high, uint8_t low) {
    return static_cast<uint16_t>(high << 8 | low);
}

// The calls that load AX and BX alone, most of them, through one entry that
// zeroes CX and DX: each of its callers is shorter by those two arguments.
[[gnu::noinline]] const pc::Registers& video_ax_bx(uint16_t ax, uint16_t bx = 0) {
    return video_call(ax, bx);
}

const pc::Registers& video_service(uint8_t service) {
    return video_ax_bx(word(service, 0));
}

void set_cursor_shape(uint16_t shape) {
    video_call(word(SERVICE_CURSOR_SHAPE, 0), 0, shape);
}

// The cursor's place as the BIOS gives and takes it in DX: the row in the
// high byte, the column in the low one. Kept as one word, as the BIOS returns
// it, so that a move is one addition (the program is shorter so).
void place_cursor(uint16_t position) {
    video_call(word(SERVICE_SET_CURSOR, 0), word(CONSOLE_PAGE, 0), 0, position);
}

uint16_t start_of_row(uint16_t position) {
    return static_cast<uint16_t>(position & 0xFF00);
}

void line_feed(uint16_t position) {
    position = static_cast<uint16_t>(position + 0x0100);  // the next row; past row 255 is row 0
    if ((position >> 8) >= console_row_limit) {
        position = word(static_cast<uint8_t>(console_row_limit - 1), static_cast<uint8_t>(position));
        console_scroll_up();
    }
    place_cursor(position);
}

void bios_put_char(uint8_t character) {
    const uint16_t position =
        video_ax_bx(word(SERVICE_READ_CURSOR, 0), word(CONSOLE_PAGE, 0)).dx;
    const uint8_t column = static_cast<uint8_t>(position);

    switch (character) {
        case BACKSPACE:
            // Moves back without erasing, and never past column 0.
            place_cursor(column != 0 ? static_cast<uint16_t>(position - 1) : position);
            return;
        case CARRIAGE_RETURN:
            place_cursor(start_of_row(position));
            return;
        case LINE_FEED:
            line_feed(position);
            return;
        case BELL: {
            // The teletype service sounds the beep and leaves the cursor alone.
            video_ax_bx(word(SERVICE_TELETYPE, BELL), word(CONSOLE_PAGE, 0x07));
            return;
        }
        default:
            break;
    }

    video_call(word(SERVICE_WRITE_CELL, character), word(CONSOLE_PAGE, console_attribute), 1);
    if (column < LAST_COLUMN) {
        place_cursor(static_cast<uint16_t>(position + 1));
    } else if (console_wrap == 1) {
        line_feed(start_of_row(position));
    } else {
        // No wrap: the next character overwrites this one.
        place_cursor(position);
    }
}

}  // namespace

uint8_t has_bios_video() {
    if (display_path != DISPLAY_PATH_UNKNOWN) {
        return display_path;
    }
    const pc::Registers& regs = video_ax_bx(word(SERVICE_GET_MODE, NO_VIDEO_ANSWER));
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
        video_ax_bx(word(SERVICE_SET_MODE, static_cast<uint8_t>(mode & ~KEEP_VIDEO_MEMORY)));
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
    saved_cursor_shape = video_ax_bx(word(SERVICE_READ_CURSOR, 0), word(page, 0)).cx;
    set_cursor_shape(static_cast<uint16_t>(saved_cursor_shape | CURSOR_HIDE_BIT));
}

void console_put_char(uint8_t character) {
    if (!bios_path()) {
        // The console device gets every byte unchanged.
        pc::call_interrupt(FAST_CONSOLE_INTERRUPT, service_registers(character));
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
    video_call(word(SERVICE_SCROLL_UP, 1), word(console_attribute, 0), word(0, 0),
               word(static_cast<uint8_t>(console_row_limit - 1), LAST_COLUMN));
}
