#include "tests/support/scenario.h"

#include <cstring>
#include <stdexcept>

#include "driver/test_driver.h"
#include "prompt/halt_prompt.h"

namespace scenario {

sim::MachineConfig machine(std::string_view profile, std::string_view fpu, std::string_view tail,
                           std::string_view keys) {
    const sim::Profile* p = sim::find_profile(profile);
    if (!p) {
        throw std::invalid_argument("no profile " + std::string(profile));
    }
    sim::MachineConfig config;
    config.rom = p->rom;
    config.fpu = std::string(fpu);
    if (!tail.empty()) {
        config.command_tail = " " + std::string(tail);
    }
    std::string error;
    std::optional<sim::KeyScript> script = sim::parse_key_script(keys, error);
    if (!script) {
        throw std::invalid_argument("bad key script: " + error);
    }
    config.keys = *script;
    return config;
}

std::vector<std::string> rows_of(const sim::Screen& screen) {
    std::vector<std::string> rows;
    for (unsigned r = 0; r < screen.rows; ++r) {
        rows.push_back(screen.row_text(r));
    }
    return rows;
}

std::vector<std::string> Run::last_rows() const {
    return rows_of(machine->last_seen_screen());
}

Run run(const sim::MachineConfig& config, std::optional<std::string> exit_sequence) {
    Run r;
    r.machine = std::make_unique<sim::Machine>(config);
    if (exit_sequence) {
        std::memcpy(EXIT_SEQUENCE, exit_sequence->data(), EXIT_SEQUENCE_LENGTH);
    }
    r.result = r.machine->run_program(&program_entry);
    return r;
}

}  // namespace scenario
