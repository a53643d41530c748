// The window's screen on a machine without a BIOS video service. It keeps the
// cells and the cursor itself and draws through the DOS console device with
// ANSI escape sequences: ESC "[r;cH" places the device's cursor, ESC "[0;...m"
// sets the attribute (1 bright, 5 blink, 3x foreground, 4x background),
// ESC "[2J" clears, ESC "[3;3z" and ESC "[3;4z" show and hide the cursor.
//
// One 80 x 25 page: page selection is ignored and cells outside it are not
// kept. A scroll redraws the cells it changed. The bottom-right cell is kept
// but never drawn, since a device that wraps would scroll its whole display.
#pragma once

#include "pc/pc.h"

// Services 00h, 01h, 02h, 05h, 06h, 07h, 09h and 0Fh as the window layer uses
// them, with the registers and effects of the BIOS video service: 09h writes
// one cell, 07h blanks the rectangle (the window passes its full height).
void ansi_screen_service(pc::Registers& regs);
