// The video service of the window layer: the ROM BIOS (int 10h) where the
// machine has one, otherwise the console-device screen of ansi_screen.h.
#pragma once

#include "pc/pc.h"

// A register word from its two bytes.
constexpr uint16_t register_word(uint8_t high, uint8_t low) {
    return static_cast<uint16_t>(high << 8 | low);
}

constexpr uint8_t SERVICE_VIDEO_STATE = 0x0F;

// One call of services 00h, 01h, 02h, 05h, 06h, 07h or 09h, with the
// registers of the BIOS interface; they give nothing back. The console layer
// settles the display path before the window is used (console_rows is the
// first step of a run); until then the call goes to the BIOS. AX to DX are as
// given; these services read no other register.
void window_video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0);

// Service 0Fh, the video state: the registers returned stay valid until the
// next call of either.
const pc::Registers& window_video_state();
