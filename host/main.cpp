// coptest on Linux: the diagnostic on a simulated PC.
#include <iostream>
#include <unistd.h>

#include "host/options.h"
#include "host/program.h"

namespace {

void print_screen(const sim::Screen& screen) { std::cout << screen.text(); }

void print_seen_screens(const sim::Machine& machine) {
    for (const sim::SeenScreen& seen : machine.seen_screens()) {
        std::cout << "--- tick " << seen.tick << " ---\n";
        print_screen(seen.screen);
    }
}

}  // namespace

int main(int argc, char** argv) {
    host::ParseOutcome parsed = host::parse_options(argc, argv);
    if (!parsed.options) {
        return parsed.exit_status;
    }
    const host::Options& options = *parsed.options;

    std::string error;
    std::optional<sim::MachineConfig> config = host::machine_config(options, error);
    if (!config) {
        std::cerr << "coptest: " << error << " (see --help)\n";
        return 2;
    }

    sim::Machine machine(*config);
    const sim::RunResult result = host::run_diagnostic(machine, options);

    if (options.screens) {
        print_seen_screens(machine);
    } else {
        print_screen(machine.last_seen_screen());
    }
    std::cout.flush();
    if (result.ending != sim::Ending::Exited) {
        std::cerr << "coptest: " << result.message << "\n";
    }
    return host::exit_status(result);
}
