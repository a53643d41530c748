// Small helpers for driving the simulated PC the way the program does.
#pragma once

#include <optional>
#include <string>

#include "pc/pc.h"
#include "sim/machine.h"

namespace sim_test {

inline pc::Registers regs_ah(uint8_t ah, uint8_t al = 0) {
    pc::Registers regs;
    regs.set_ah(ah);
    regs.set_al(al);
    return regs;
}

inline pc::Registers call(uint8_t vector, pc::Registers regs) {
    pc::call_interrupt(vector, regs);
    return regs;
}

// Runs `action` and gives the ending when the run ended inside it.
template <class Action>
std::optional<sim::RunResult> ending_of(Action action) {
    try {
        action();
    } catch (const sim::ProgramEnded& ended) {
        return ended.result;
    }
    return std::nullopt;
}

template <class Event>
size_t count_events(const sim::Machine& machine) {
    size_t n = 0;
    for (const sim::TraceEvent& event : machine.trace()) {
        n += std::holds_alternative<Event>(event) ? 1 : 0;
    }
    return n;
}

inline std::vector<std::string> unsupported(const sim::Machine& machine) {
    std::vector<std::string> list;
    for (const sim::TraceEvent& event : machine.trace()) {
        if (const auto* u = std::get_if<sim::Unsupported>(&event)) {
            list.push_back(u->what);
        }
    }
    return list;
}

inline bool same_registers(const pc::Registers& a, const pc::Registers& b) {
    return a.ax == b.ax && a.bx == b.bx && a.cx == b.cx && a.dx == b.dx && a.si == b.si &&
           a.di == b.di && a.bp == b.bp && a.flags == b.flags;
}

}  // namespace sim_test
