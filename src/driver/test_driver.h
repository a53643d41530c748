// Start-up, the run sequence with its restart rule, and shut-down.
#pragma once

#include <stdint.h>

extern uint8_t restart_marker;       // last halt_prompt result; AAh starts a restart run
extern uint8_t skip_wait;            // "SA"
extern uint8_t force_failure;        // "FAKEFAIL"
extern uint8_t coprocessor_present;  // FFh present, 00h absent
extern uint8_t failure_flag;         // left by run_calculation_test

// The first run and every restart run; never returns.
[[noreturn]] void program_entry();
// One run. Returns only when the halt prompt asked for a restart.
void run_test();
[[noreturn]] void shut_down();
