#include "window/video_service.h"

#include "console/console.h"
#include "window/ansi_screen.h"

void window_video(pc::Registers& regs) {
    if (display_path == DISPLAY_PATH_DOS) {
        ansi_screen_service(regs);
        return;
    }
    pc::call_interrupt(0x10, regs);
}
