#include "window/video_service.h"

#include "console/console.h"
#include "window/ansi_screen.h"

namespace {

// One set of registers for every call, filled in one place, keeps the program
// short; no call nests inside another.
pc::Registers registers;

}  // namespace

const pc::Registers& window_video(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    registers = pc::Registers{ax, bx, cx, dx};
    if (display_path == DISPLAY_PATH_DOS) {
        ansi_screen_service(registers);
    } else {
        pc::call_interrupt(0x10, registers);
    }
    return registers;
}
