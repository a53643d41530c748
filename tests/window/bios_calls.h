// Small readers of the simulated PC's trace for the window suites.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/machine.h"

namespace window_test {

inline std::vector<sim::InterruptCall> video_calls(const sim::Machine& m) {
    std::vector<sim::InterruptCall> calls;
    for (const sim::InterruptCall& call : m.interrupt_calls()) {
        if (call.vector == 0x10) {
            calls.push_back(call);
        }
    }
    return calls;
}

// The AH of every int 10h call, in order.
inline std::vector<uint8_t> video_services(const sim::Machine& m) {
    std::vector<uint8_t> services;
    for (const sim::InterruptCall& call : video_calls(m)) {
        services.push_back(call.in.ah());
    }
    return services;
}

// The characters of one row of a page, as raw codes.
inline std::string row_codes(const sim::Screen& screen, unsigned row, unsigned from = 0,
                             unsigned count = 0) {
    if (count == 0) {
        count = screen.columns - from;
    }
    std::string codes;
    for (unsigned column = from; column < from + count; ++column) {
        codes.push_back(static_cast<char>(screen.at(column, row).character));
    }
    return codes;
}

// A machine in 80 x 25 text mode 3.
inline sim::MachineConfig text_machine() {
    sim::MachineConfig config;
    config.start_video_mode = 3;
    config.start_video_page = 0;
    return config;
}

// The simulated PC starts with the DOS prompt on the screen and the BIOS
// cursor below it; a mode set blanks every page and homes every cursor, so
// that the layer's load-time cursors match the BIOS's. The trace starts empty.
inline void blank_screen(sim::Machine& m) {
    pc::Registers regs;
    regs.set_ah(0x00);
    regs.set_al(m.video_mode());
    pc::call_interrupt(0x10, regs);
    m.clear_trace();
}

}  // namespace window_test
