// The video service of the window layer: the ROM BIOS (int 10h) where the
// machine has one, otherwise the console-device screen of ansi_screen.h.
#pragma once

#include "pc/pc.h"

// One call of services 00h, 01h, 02h, 05h, 06h, 07h, 09h or 0Fh, with the
// registers of the BIOS interface. The console layer settles the display path
// before the window is used (console_rows is the first step of a run); until
// then the call goes to the BIOS.
void window_video(pc::Registers& regs);
