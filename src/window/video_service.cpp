#include "window/video_service.h"

#include "console/console.h"
#include "window/ansi_screen.h"

namespace {

// One set of registers for the calls that need one (the console-device
// screen's, and the video state's), filled in one place, keeps the program
// short; no call nests inside another.
pc::Registers registers;

}  // namespace

// The console-device screen, with the registers as the BIOS would take them.
// Only the four it reads are set: SI, DI, BP and the flags are left as the
// last call left them, which keeps the code short.
void console_device_video(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    registers.ax = ax;
    registers.bx = bx;
    registers.cx = cx;
    registers.dx = dx;
    ansi_screen_service(registers);
}

void window_video(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    if (display_path == DISPLAY_PATH_DOS) {
        console_device_video(ax, bx, cx, dx);
    } else {
        // The registers go to the BIOS as they came.
        pc::call_video(ax, bx, cx, dx);
    }
}

const pc::Registers& window_video_state() {
    // Cleared by memset, one call where the set's eight words would be eight
    // stores: the BIOS sees 0 in every register but AH.
    __builtin_memset(static_cast<void*>(&registers), 0, sizeof registers);
    registers.ax = register_word(SERVICE_VIDEO_STATE, 0);
    if (display_path == DISPLAY_PATH_DOS) {
        ansi_screen_service(registers);
    } else {
        pc::call_interrupt(0x10, registers);
    }
    return registers;
}
