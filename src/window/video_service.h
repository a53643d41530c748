// The video service of the window layer: the ROM BIOS (int 10h) where the
// machine has one, otherwise the console-device screen of ansi_screen.h.
#pragma once

#include "console/console.h"
#include "pc/pc.h"

// A register word from its two bytes.
constexpr uint16_t register_word(uint8_t high, uint8_t low) {
    return static_cast<uint16_t>(high << 8 | low);
}

// The register word of two byte fields that lie side by side, the low byte
// first at a word-aligned address (window.h aligns its records so): one word
// read where the two bytes would be read and joined apart. The machines that
// run the system, the 8086 and the simulated PC's hosts, are little-endian.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "register words are read low byte first");
inline uint16_t register_word_at(const uint8_t* low) {
    uint16_t word;
    __builtin_memcpy(&word, __builtin_assume_aligned(low, 2), 2);
    return word;
}

constexpr uint8_t SERVICE_VIDEO_STATE = 0x0F;

// One call of services 00h, 01h, 02h, 05h, 06h, 07h or 09h, with the
// registers of the BIOS interface; they give nothing back. The console layer
// settles the display path before the window is used (console_rows is the
// first step of a run); until then the call goes to the BIOS. AX to DX are as
// given; these services read no other register.
void window_video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0);

// The routine that window_video calls on the display path as it stands now
// (pc::call_video on the BIOS path), for a caller that makes many calls in a
// row, during which the path cannot change: put_text takes it once for the
// whole text instead of a test on each of the two calls a character takes.
using VideoRoutine = void (*)(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx);
void console_device_video(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx);
inline VideoRoutine window_video_routine() {
    return display_path == DISPLAY_PATH_DOS ? console_device_video : pc::call_video;
}

// Service 0Fh, the video state: the registers returned stay valid until the
// next call of either.
const pc::Registers& window_video_state();
