// A real in twelve fixed characters, digits found on the coprocessor.
#pragma once

#include <stdint.h>

// IEEE singles in the data, so that the coprocessor can take them as operands.
extern const uint32_t REAL_ONE;    // 1.0
extern const uint32_t SCALE_1E10;  // 1.0e10, exactly
extern const uint32_t REAL_TEN;    // 10.0

// A faulty coprocessor can hand over 1.0e10 or more (or +infinity), where
// v - 10^9 rounds back to v; no place is counted past nine.
constexpr uint8_t MAX_SUBTRACTIONS = 9;

// Takes the value from the top of the coprocessor stack (the caller has
// loaded it) and writes it at the window cursor.
void format_real();
