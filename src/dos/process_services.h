// The DOS functions the program uses, one thin wrapper each.
#pragma once

#include <stdint.h>

#include "pc/pc.h"

// One set of registers for the DOS calls, the keyboard's and the console's
// video calls, which never nest: cleared to 0 but for AX, then filled in by
// the caller. One place clears it for every call, which keeps the program
// short; what a call returns stays in it until the next call.
pc::Registers& service_registers(uint16_t ax);

[[noreturn]] void exit_program(uint8_t return_code);  // 4Ch
uint16_t get_psp_segment();                           // 51h: BX
uint8_t input_status();                               // 0Bh: AL, FFh when a character waits
uint8_t raw_read_char();                              // 07h: waits, no echo
void raw_write_char(uint8_t character);               // 06h; FFh is never written
void raw_write_text(const char* text);                // 06h per byte, up to the first "$"
