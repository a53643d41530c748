// Writing to the window through the BIOS video service: immediate wrap, and
// scrolling that leaves the title rows alone.
#pragma once

#include <stdint.h>

void put_char(uint8_t character);                 // CR, LF and BS act; every other code is drawn
void put_text(const char* text, uint16_t count);  // no terminator
void put_repeat(uint8_t count, uint8_t character);
void put_spaces(uint8_t count);  // put_repeat of spaces, the fill most used
void new_line();
void set_cursor(uint8_t column, uint8_t row);  // ignored outside the window
void put_decimal(uint16_t value, uint8_t count, uint8_t mode);
