// Readers of the simulated PC's trace for the console suites.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/machine.h"

namespace console_test {

inline std::vector<sim::InterruptCall> calls_to(const sim::Machine& m, uint8_t vector) {
    std::vector<sim::InterruptCall> calls;
    for (const sim::InterruptCall& call : m.interrupt_calls()) {
        if (call.vector == vector) {
            calls.push_back(call);
        }
    }
    return calls;
}

// The AH of every call to `vector`, in order.
inline std::vector<uint8_t> services_of(const sim::Machine& m, uint8_t vector) {
    std::vector<uint8_t> services;
    for (const sim::InterruptCall& call : calls_to(m, vector)) {
        services.push_back(call.in.ah());
    }
    return services;
}

inline sim::MachineConfig machine_with(bool video_bios) {
    sim::MachineConfig config;
    config.video_bios = video_bios;
    config.start_video_mode = 3;
    return config;
}

// The simulated PC starts with the DOS prompt on the screen; setting the mode
// again blanks it and homes the cursor. The trace starts empty.
inline void blank_screen(sim::Machine& m) {
    pc::Registers regs;
    regs.set_ah(0x00);
    regs.set_al(m.video_mode());
    pc::call_interrupt(0x10, regs);
    m.clear_trace();
}

}  // namespace console_test
