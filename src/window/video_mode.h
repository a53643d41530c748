// Video mode set-up and restore, and the window's small set-up operations.
#pragma once

#include <stdint.h>

extern uint8_t saved_video_mode;
extern uint8_t saved_video_page;

void save_video_mode();
void restore_video_mode();
void set_video_mode(uint8_t mode);
void set_page(uint8_t page);
void set_cursor_visible(uint8_t visible);
void clear_window();
void set_attribute(uint8_t foreground, uint8_t background);
