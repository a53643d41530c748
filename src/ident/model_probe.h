// Which member of the machine family this is, from the ROM and the board.
#pragma once

#include <stdint.h>

constexpr unsigned MODEL_COUNT = 10;
constexpr unsigned MODEL_ROW_286 = 7;  // an 80287 is expected
constexpr unsigned MODEL_ROW_386 = 8;  // an 80387 is expected
constexpr unsigned MODEL_ROW_UNKNOWN = 9;

extern uint8_t model_flags[MODEL_COUNT];  // at most one set after identify_model

void identify_model();
uint8_t pattern_memory_probe();  // 1 when the pattern reads back unchanged
