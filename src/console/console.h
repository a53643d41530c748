// The console layer: the screen with or without a BIOS video service.
#pragma once

#include <stdint.h>

constexpr uint8_t DISPLAY_PATH_UNKNOWN = 0xFF;
constexpr uint8_t DISPLAY_PATH_DOS = 0;
constexpr uint8_t DISPLAY_PATH_BIOS = 1;

extern uint8_t display_path;         // FFh until has_bios_video settles it
extern uint8_t console_row_limit;    // 25 on the BIOS path, 26 on the DOS path
extern uint8_t console_attribute;    // 07h
extern uint8_t console_wrap;         // 1: wrap at column 79
extern uint8_t cursor_on;            // bit 0: the cursor is shown
extern uint16_t saved_cursor_shape;  // start line high, end line low

uint8_t has_bios_video();  // 1 BIOS path, 0 DOS path; asks the BIOS once
void console_rows();
void console_clear_screen();
void console_cursor(uint8_t show);  // 1 shows, anything else hides
void console_put_char(uint8_t character);
void console_write_text(const char* text);  // up to the first "$"
void console_scroll_up();
