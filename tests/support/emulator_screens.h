// Screens an emulator showed (DOSBox, MAME) against the simulated PC running
// the same scenario.
#pragma once

#include <string_view>
#include <vector>

#include "sim/machine.h"

namespace emulator_screens {

// Each screen appears, in the same order, among the screens the simulated PC
// showed for `config`, cell for cell (character and attribute) and in the
// cursor as the operator sees it, outside the row that names the model.
void expect_among_simulated(const std::vector<sim::Screen>& screens,
                            const sim::MachineConfig& config, std::string_view emulator);

}  // namespace emulator_screens
