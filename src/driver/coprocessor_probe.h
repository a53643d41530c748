// Is a coprocessor there, and its state kept from the first run.
#pragma once

#include <stdint.h>

constexpr unsigned SAVE_AREA_SIZE = 94;
extern uint16_t probe_control_word;
extern uint8_t coprocessor_save_area[SAVE_AREA_SIZE];

uint16_t probe_coprocessor();  // FFFFh when one answered, 0000h when none did
void save_coprocessor_state(uint8_t* area);
void restore_coprocessor_state(const uint8_t* area);
