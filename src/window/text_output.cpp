#include "window/text_output.h"

#include "pc/pc.h"
#include "window/video_service.h"
#include "window/window.h"

namespace {

constexpr uint8_t SERVICE_SET_CURSOR = 0x02;
constexpr uint8_t SERVICE_SCROLL_UP = 0x06;
constexpr uint8_t SERVICE_WRITE_CELL = 0x09;

constexpr uint8_t CARRIAGE_RETURN = 0x0D;
constexpr uint8_t LINE_FEED = 0x0A;
constexpr uint8_t BACKSPACE = 0x08;

constexpr uint8_t DECIMAL_DIGITS = 5;
constexpr uint8_t UNITS_POSITION = DECIMAL_DIGITS - 1;
// Leading zeros are dropped instead of shown as spaces in this mode.
constexpr uint8_t MODE_LEFT_ALIGNED = 3;

// Static work storage: the layer is never entered twice at the same time, and
// nothing is allocated at run time.
uint16_t text_index = 0;
char repeat_buffer[255];
uint8_t decimal_digits[DECIMAL_DIGITS];
uint8_t decimal_digit = 0;
uint8_t decimal_position = 0;

// The cursor record of the window's page.
PageCursor& current_cursor() {
    return page_cursor[window.page & (PAGE_COUNT - 1)];
}

// Output has run past the bottom row: move the scrolling region up one line,
// leaving the title rows alone.
void bottom_step(PageCursor& cursor) {
    if (!(window.scroll_enabled & 1)) {
        return;
    }
    window_video(register_word(SERVICE_SCROLL_UP, 1), register_word(window.attribute, 0),
                 register_word(TITLE_ROWS, 0),
                 register_word(static_cast<uint8_t>(window.rows - 1),
                               static_cast<uint8_t>(window.columns - 1)));
    cursor.row = static_cast<uint8_t>(window.rows - 1);
}

void next_row(PageCursor& cursor) {
    cursor.row = static_cast<uint8_t>(cursor.row + 1);
    if (cursor.row >= window.rows) {
        bottom_step(cursor);
    }
}

// place_cursor where the column is known to lie inside the window.
[[gnu::always_inline]] inline void place_cursor_in_column(const PageCursor& cursor,
                                                          VideoRoutine video) {
    if (cursor.row >= window.rows) {
        return;
    }
    video(register_word(SERVICE_SET_CURSOR, 0), register_word(window.page, 0), 0,
          register_word_at(&cursor.column));
}

// Moves the BIOS cursor of the window's page to the cursor's place, if it
// lies inside the window: set_cursor of the place the record already holds.
[[gnu::always_inline]] inline void place_cursor(const PageCursor& cursor,
                                                VideoRoutine video = window_video) {
    if (cursor.column >= window.columns) {
        return;
    }
    place_cursor_in_column(cursor, video);
}

[[gnu::always_inline]] inline void write_cell(uint8_t character, VideoRoutine video) {
    video(register_word(SERVICE_WRITE_CELL, character), register_word_at(&window.attribute), 1, 0);
}

// Every code but CR, LF and BS, control codes included, is drawn as a glyph.
// The wrap is immediate: after the last column the cursor is already on the
// next row.
[[gnu::always_inline]] inline void draw(PageCursor& cursor, uint8_t character,
                                        VideoRoutine video) {
    write_cell(character, video);
    cursor.column = static_cast<uint8_t>(cursor.column + 1);
    if (cursor.column >= window.columns) {
        cursor.column = 0;
        next_row(cursor);
    }
}

// put_char at the cursor record of the window's page, with the display path's
// video routine.
[[gnu::always_inline]] inline void put_char_at(PageCursor& cursor, uint8_t character,
                                               VideoRoutine video) {
    // Only CR, LF and BS act, and all three lie below 0Eh: one test sends
    // every code above straight to the drawing.
    if (character > CARRIAGE_RETURN) {
        draw(cursor, character, video);
    } else if (character == CARRIAGE_RETURN) {
        cursor.column = 0;
    } else if (character == LINE_FEED) {
        next_row(cursor);
        place_cursor(cursor, video);
        return;
    } else if (character == BACKSPACE) {
        // Backspace only moves; it never erases a cell.
        if (cursor.column > 0) {
            cursor.column = static_cast<uint8_t>(cursor.column - 1);
        } else if (cursor.row > 0) {
            cursor.row = static_cast<uint8_t>(cursor.row - 1);
            cursor.column = static_cast<uint8_t>(window.columns - 1);
        }
        place_cursor(cursor, video);
        return;
    } else {
        draw(cursor, character, video);
    }
    // A drawn character and CR leave the column inside the window (the draw
    // wraps at the last column): only the row is tested, once a character.
    place_cursor_in_column(cursor, video);
}

// put_char on each of count characters (at least one), at the cursor record
// of the window's page. Nothing that writing a character does changes the
// page or the display path, so the record and the path's video routine are
// looked up once for the whole text; the text is walked by a pointer, and
// put_text's index (the layer's static work storage) counts along with it.
void put_characters(PageCursor& cursor, const char* text, uint16_t count) {
    const VideoRoutine video = window_video_routine();
    const char* const end = text + count;
    text_index = 0;
    do {
        put_char_at(cursor, static_cast<uint8_t>(*text), video);
        ++text_index;
    } while (++text != end);
}

}  // namespace

// The one copy of the character's work is put_text's loop, here over a text
// of one character held in put_repeat's fill buffer (a byte of static work
// storage where the stack would take a frame; nothing that writes the
// buffer's text calls put_char).
void put_char(uint8_t character) {
    repeat_buffer[0] = static_cast<char>(character);
    put_characters(current_cursor(), repeat_buffer, 1);
}

void put_text(const char* text, uint16_t count) {
    if (count == 0) {
        return;
    }
    put_characters(current_cursor(), text, count);
}

void put_repeat(uint8_t count, uint8_t character) {
    if (count == 0) {
        return;
    }
    // The fill as one string instruction in the DOS build (the runtime's
    // memset), rather than a loop of a byte at a time.
    __builtin_memset(repeat_buffer, character, count);
    put_text(repeat_buffer, count);
}

// Its own function so that each of its many callers is one argument shorter.
[[gnu::noinline]] void put_spaces(uint8_t count) {
    put_repeat(count, ' ');
}

void new_line() {
    static const char CR_LF[2] = {'\r', '\n'};
    put_text(CR_LF, 2);
}

void set_cursor(uint8_t column, uint8_t row) {
    if (column >= window.columns || row >= window.rows) {
        return;
    }
    PageCursor& cursor = current_cursor();
    cursor.column = column;
    cursor.row = row;
    place_cursor(cursor);
}

void put_decimal(uint16_t value, uint8_t count, uint8_t mode) {
    static const uint16_t POWERS_OF_TEN[UNITS_POSITION] = {10000, 1000, 100, 10};
    uint16_t rest = value;
    for (uint8_t i = 0; i < UNITS_POSITION; ++i) {
        decimal_digits[i] = static_cast<uint8_t>(rest / POWERS_OF_TEN[i]);
        rest = static_cast<uint16_t>(rest % POWERS_OF_TEN[i]);
    }
    decimal_digits[UNITS_POSITION] = static_cast<uint8_t>(rest);

    if (count == 0) {
        return;
    }
    if (count > DECIMAL_DIGITS) {
        count = DECIMAL_DIGITS;
    }
    for (decimal_position = static_cast<uint8_t>(DECIMAL_DIGITS - count);
         decimal_position <= UNITS_POSITION; ++decimal_position) {
        // The units digit is always written, so zero shows as "0".
        if (decimal_position == UNITS_POSITION) {
            mode = 0;
        }
        decimal_digit = decimal_digits[decimal_position];
        if ((mode & 1) && decimal_digit == 0) {
            if (mode != MODE_LEFT_ALIGNED) {
                put_char(' ');
            }
        } else {
            put_char(static_cast<uint8_t>('0' + decimal_digit));
            mode = 0;
        }
    }
}
