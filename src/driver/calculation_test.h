// 2! to 10! and their reciprocals on the coprocessor, compared bit for bit.
#pragma once

#include <stdint.h>

constexpr unsigned FACTORIAL_RECORDS = 10;
// n! then 1/n! for n = 1 .. 10, IEEE singles.
extern const uint32_t factorial_table[FACTORIAL_RECORDS][2];
extern uint32_t test_product;
extern uint32_t test_reciprocal;
extern uint8_t row_counter;

void run_calculation_test();
