// Video mode set-up and restore, and the window's small set-up operations.
#pragma once

#include <stdint.h>

extern uint8_t saved_video_mode;
extern uint8_t saved_video_page;
extern uint8_t start_video_page;  // the active page before anything cleared the screen

void save_video_mode();
void restore_video_mode();
// The page found at program start, recorded before the first console clear
// (which shows page 0) and made the active page again after the last one.
void save_start_page();
void restore_start_page();
void set_video_mode(uint8_t mode);
void set_page(uint8_t page);
void set_cursor_visible(uint8_t visible);
void clear_window();
void set_attribute(uint8_t foreground, uint8_t background);
