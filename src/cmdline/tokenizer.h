// The DOS command tail, one word at a time, and the two options.
#pragma once

#include <stdint.h>

#include "pc/pc.h"

constexpr uint16_t TAIL_UNSET_SEGMENT = 0xFFFF;
constexpr uint16_t TAIL_UNSET_OFFSET = 0x000F;

extern pc::FarPointer tail_pointer;
extern uint16_t psp_segment;
extern uint8_t tail_index;
extern uint16_t max_token_length;
extern uint8_t fold_upper;
extern uint8_t last_copied;
extern uint8_t token_buffer[256];  // length byte, then up to 255 characters

// Puts the next word into `buffer` (length byte first) and returns the last
// character copied. The first call of the run gives "FILENAME".
uint8_t next_token(uint8_t upper_case, uint8_t* buffer);
// Sets skip_wait for "SA" and force_failure for "FAKEFAIL"; never clears them.
void parse_options();
