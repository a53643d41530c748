// Keyboard input on either display path. A key without a character code comes
// as 00h and then, on the next read_key, its scan code.
#pragma once

#include <stdint.h>

extern uint8_t pending_scan_code;
extern uint8_t scan_code_pending;  // 1 while pending_scan_code waits to be read

uint8_t read_key();       // waits
uint8_t key_available();  // 1 or 0 (1 also while a scan code is held); never waits
void discard_keys();      // reads and drops every key that waits
