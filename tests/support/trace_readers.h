// Small readers of the simulated PC's trace and set-up steps the suites share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "sim/machine.h"

namespace trace_readers {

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

// How many times the program issued one coprocessor instruction.
inline std::size_t fpu_count(const sim::Machine& m, sim::FpuOp op) {
    const std::vector<sim::TraceEvent>& trace = m.trace();
    return static_cast<std::size_t>(
        std::count_if(trace.begin(), trace.end(), [op](const sim::TraceEvent& e) {
            const auto* f = std::get_if<sim::FpuInstruction>(&e);
            return f && f->op == op;
        }));
}

// The simulated PC starts with the DOS prompt on the screen and the BIOS
// cursor below it; a mode set blanks every page and homes every cursor, so
// that a layer's load-time cursors match the BIOS's. The trace starts empty.
inline void blank_screen(sim::Machine& m) {
    pc::Registers regs;
    regs.set_ah(0x00);
    regs.set_al(m.video_mode());
    pc::call_interrupt(0x10, regs);
    m.clear_trace();
}

}  // namespace trace_readers
