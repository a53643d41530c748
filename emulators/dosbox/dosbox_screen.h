// A screen the harness took in DOSBox as the simulated PC's screen, so that
// DOSBox's screens are printed and compared exactly as the simulated ones.
#pragma once

#include "sim/machine.h"
#include "emulators/dosbox/harness_protocol.h"

namespace dosbox {

sim::Screen as_sim_screen(const harness::Screen& seen);

}  // namespace dosbox
