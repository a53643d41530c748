#include "window/ansi_screen.h"

#include "console/console.h"

namespace {

constexpr uint8_t SCREEN_COLUMNS = 80;
constexpr uint8_t SCREEN_ROWS = 25;
constexpr uint8_t BLANK_ATTRIBUTE = 0x07;
constexpr uint8_t UNKNOWN = 0xFF;
constexpr uint8_t CURSOR_HIDE_BIT = 0x20;  // in the start line (CH)
constexpr uint8_t BRIGHT = 0x08;
constexpr uint8_t BLINK = 0x80;

const char RESET_AND_CLEAR[] = "\x1B[0m\x1B[2J";
const char CURSOR_ON[] = "\x1B[3;3z";
const char CURSOR_OFF[] = "\x1B[3;4z";

// A cell as one word, the character in the low byte and the attribute in the
// high one, as a text page holds them: a cell is compared, copied and passed
// as one value, which keeps the code short.
using AnsiCell = uint16_t;

constexpr AnsiCell make_cell(uint8_t character, uint8_t attribute) {
    return static_cast<AnsiCell>(attribute << 8 | character);
}

constexpr uint16_t LAST_CELL = SCREEN_ROWS * SCREEN_COLUMNS - 1;

// Zero at load; the mode set that starts every use fills it.
AnsiCell cells[SCREEN_ROWS * SCREEN_COLUMNS];
uint8_t screen_mode = 3;  // what service 0Fh reports: 80 x 25 colour text
// A place on the page as one word, the row in the high byte and the column in
// the low one, as DX gives it: placed, compared and passed as one value.
using Position = uint16_t;

constexpr Position make_position(uint8_t row, uint8_t column) {
    return static_cast<Position>(row << 8 | column);
}

constexpr uint8_t row_of(Position position) {
    return static_cast<uint8_t>(position >> 8);
}

constexpr uint8_t column_of(Position position) {
    return static_cast<uint8_t>(position);
}

// No place on the page: its row is past the last.
constexpr Position UNKNOWN_POSITION = make_position(UNKNOWN, UNKNOWN);

Position cursor = 0;
uint8_t cursor_hidden = 0;  // the hide bit of the cursor's start line, or 0
// Where the device's cursor stands and the attribute it draws in, so that
// neither is sent again while it holds.
Position device_position = UNKNOWN_POSITION;
uint8_t device_attribute = UNKNOWN;

uint16_t cell_index(Position position) {
    return static_cast<uint16_t>(row_of(position) * SCREEN_COLUMNS + column_of(position));
}

void send(uint8_t byte) {
    console_put_char(byte);
}

void send_text(const char* text) {
    for (; *text != 0; ++text) {
        send(static_cast<uint8_t>(*text));
    }
}

// As a text: one call instead of two, which keeps the code short.
const char CSI[] = "\x1B[";

void send_csi() {
    send_text(CSI);
}

void send_number(uint8_t value) {
    if (value >= 10) {
        send(static_cast<uint8_t>('0' + value / 10));
    }
    send(static_cast<uint8_t>('0' + value % 10));
}

void move_device(Position position) {
    if (position == device_position) {
        return;
    }
    device_position = position;
    send_csi();
    send_number(static_cast<uint8_t>(row_of(position) + 1));
    send(';');
    send_number(static_cast<uint8_t>(column_of(position) + 1));
    send('H');
}

// The colour bits of an attribute are blue, green, red; ANSI's red, green,
// blue. Indexed by the attribute's three colour bits; no terminator, as it is
// never sent as a text.
const char ANSI_COLOURS[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// One parameter of an attribute sequence: ";" and its digit.
void send_parameter(uint8_t digit) {
    send(';');
    send(digit);
}

// The foreground ("3") or background ("4") parameter for three colour bits.
void send_colour(uint8_t kind, uint8_t colour_bits) {
    send_parameter(kind);
    send(static_cast<uint8_t>(ANSI_COLOURS[colour_bits & 7]));
}

// The attribute of a cell. The background's bits are taken from the whole
// word, whose shifts are shorter than a byte's.
void set_device_attribute(AnsiCell cell) {
    const uint8_t attribute = static_cast<uint8_t>(cell >> 8);
    if (attribute == device_attribute) {
        return;
    }
    device_attribute = attribute;
    send_csi();
    send('0');
    if (attribute & BRIGHT) {
        send_parameter('1');
    }
    if (attribute & BLINK) {
        send_parameter('5');
    }
    send_colour('3', attribute);
    send_colour('4', static_cast<uint8_t>(cell >> 12));
    send('m');
}

bool cursor_inside() {
    return row_of(cursor) < SCREEN_ROWS && column_of(cursor) < SCREEN_COLUMNS;
}

void show_device_cursor() {
    if (!cursor_hidden && cursor_inside()) {
        move_device(cursor);
    }
}

// The cell lies on the page: the callers see to that.
void put_cell(Position position, AnsiCell value) {
    const uint16_t index = cell_index(position);
    if (cells[index] == value) {
        return;
    }
    cells[index] = value;
    if (index == LAST_CELL) {
        return;
    }
    move_device(position);
    set_device_attribute(value);
    send(static_cast<uint8_t>(value));
    // After the last column this is column 80, which no cell has: the next
    // cell places the device's cursor, since whether it wrapped is its own affair.
    ++device_position;
}

// Takes the hide bit as the start line holds it (0 or CURSOR_HIDE_BIT).
void set_cursor_hidden(uint8_t hidden) {
    if (hidden != cursor_hidden) {
        cursor_hidden = hidden;
        send_text(hidden ? CURSOR_OFF : CURSOR_ON);
    }
    show_device_cursor();
}

// Lines move up inside the rectangle and those that come in are blank in the
// attribute; a line count of 0 blanks the whole rectangle. The window scrolls
// up by one line (06h) and clears by scrolling down its whole height (07h),
// which is the same blank.
void scroll_up(const pc::Registers& regs, uint8_t lines) {
    const uint8_t bottom = regs.dh() < SCREEN_ROWS ? regs.dh() : SCREEN_ROWS - 1;
    const AnsiCell blank = make_cell(' ', regs.bh());
    if (lines == 0) {
        lines = SCREEN_ROWS;  // no row comes from inside the rectangle
    }
    // Every row and column below lies on the page: the bottom is clipped, and
    // each row stops at the right edge or the page's last column. The rows'
    // first places go from the top left corner (CX) down.
    for (Position start = regs.cx; row_of(start) <= bottom; start += make_position(1, 0)) {
        // In 16 bits, so that a count past the bottom never wraps back in.
        const uint16_t source = uint16_t(row_of(start) + lines);
        const AnsiCell* from =
            source <= bottom ? &cells[cell_index(make_position(static_cast<uint8_t>(source), 0))]
                             : nullptr;
        for (Position at = start; column_of(at) <= regs.dl() && column_of(at) < SCREEN_COLUMNS;
             ++at) {
            put_cell(at, from ? from[column_of(at)] : blank);
        }
    }
    show_device_cursor();
}

}  // namespace

void ansi_screen_service(pc::Registers& regs) {
    const uint8_t service = regs.ah();
    if (service == 0x00) {
        screen_mode = regs.al();
        for (AnsiCell& cell : cells) {
            cell = make_cell(' ', BLANK_ATTRIBUTE);
        }
        send_text(RESET_AND_CLEAR);
        device_attribute = BLANK_ATTRIBUTE;
        device_position = 0;
        cursor = 0;
        set_cursor_hidden(0);
    } else if (service == 0x01) {
        set_cursor_hidden(static_cast<uint8_t>(regs.ch() & CURSOR_HIDE_BIT));
    } else if (service == 0x02) {
        cursor = regs.dx;
        // A hidden cursor is placed when a cell is drawn, not before.
        show_device_cursor();
    } else if (service == 0x06) {
        scroll_up(regs, regs.al());
    } else if (service == 0x07) {
        scroll_up(regs, 0);
    } else if (service == 0x09) {
        if (cursor_inside()) {
            put_cell(cursor, make_cell(regs.al(), regs.bl()));
        }
    } else if (service == 0x0F) {
        regs.set_al(screen_mode);
        regs.set_ah(SCREEN_COLUMNS);
        regs.set_bh(0);
    }
    // 05h: there is one page.
}
