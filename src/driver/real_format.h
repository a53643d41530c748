// A real in twelve fixed characters, digits found on the coprocessor.
#pragma once

#include <stdint.h>

constexpr uint32_t REAL_ONE = 0x3F800000;
constexpr uint32_t SCALE_1E10 = 0x501502F9;
constexpr uint32_t REAL_TEN = 0x41200000;

// Takes the value from the top of the coprocessor stack (the caller has
// loaded it) and writes it at the window cursor.
void format_real();
