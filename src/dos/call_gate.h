// The one gate through which every DOS request passes.
#pragma once

#include "pc/pc.h"

// When bit 0 of the enable flag is set, requests go to the entry point as if it
// were the int 21h handler, instead of to int 21h. Nothing in the program sets
// either; they exist for a resident helper that might want to watch the calls.
// The flag lives in the code segment, beside the start-up code.
extern uint8_t gate_redirect_enable;
extern pc::FarPointer gate_redirect_entry;

// Issues the DOS request in `regs` (AH = function) and gives back every register
// and the flags as DOS left them. Called only by the wrappers.
void call_dos(pc::Registers& regs);
