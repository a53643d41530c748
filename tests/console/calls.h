// Readers of the simulated PC's trace for the console suites.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/machine.h"
#include "tests/support/trace_readers.h"

namespace console_test {

using trace_readers::calls_to;
using trace_readers::services_of;
using trace_readers::blank_screen;

inline sim::MachineConfig machine_with(bool video_bios) {
    sim::MachineConfig config;
    config.video_bios = video_bios;
    config.start_video_mode = 3;
    return config;
}

}  // namespace console_test
