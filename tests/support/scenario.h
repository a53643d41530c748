// Whole runs of the program on the simulated PC, for the scenario suites.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/machine.h"

namespace scenario {

// A machine of the named profile with the given coprocessor model, command
// tail (as typed after the program name) and key script.
sim::MachineConfig machine(std::string_view profile = sim::DEFAULT_PROFILE,
                           std::string_view fpu = "soft", std::string_view tail = "",
                           std::string_view keys = "");

struct Run {
    std::unique_ptr<sim::Machine> machine;
    sim::RunResult result;

    std::vector<std::string> last_rows() const;  // as the operator last saw it
};

// Loads and runs the program; `exit_sequence` replaces the built-in one.
Run run(const sim::MachineConfig& config, std::optional<std::string> exit_sequence = {});

std::vector<std::string> rows_of(const sim::Screen& screen);

}  // namespace scenario
