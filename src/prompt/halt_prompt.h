// The blinking, beeping prompt on which a failed test halts.
#pragma once

#include <stdint.h>

constexpr uint8_t PROMPT_MONITOR = 0x00;
constexpr uint8_t PROMPT_RESTART = 0xAA;
constexpr uint8_t PROMPT_EXIT = 0xFF;

constexpr unsigned EXIT_SEQUENCE_LENGTH = 5;
// Five letters A..Z; set at build time (and, on the simulated PC, per run).
extern char EXIT_SEQUENCE[EXIT_SEQUENCE_LENGTH];

uint8_t halt_prompt(uint8_t width);
void clear_line(uint8_t width);
