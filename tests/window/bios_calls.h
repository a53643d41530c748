// Small readers of the simulated PC's trace for the window suites.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "tests/support/trace_readers.h"

namespace window_test {

inline std::vector<sim::InterruptCall> video_calls(const sim::Machine& m) {
    return trace_readers::calls_to(m, 0x10);
}

// The AH of every int 10h call, in order.
inline std::vector<uint8_t> video_services(const sim::Machine& m) {
    return trace_readers::services_of(m, 0x10);
}

using trace_readers::blank_screen;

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

}  // namespace window_test
