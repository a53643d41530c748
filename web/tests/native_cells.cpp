// Runs the diagnostic as `coptest --headless OPTIONS` does and prints the
// screen it would print, with every cell's attribute, which the printed text
// leaves out:
//
//   cells COLUMNS ROWS
//   one line a row: each cell as four hex digits, character then attribute
//   text
//   the screen as `coptest --headless` prints it
//
// The web page's tests compare its WebAssembly runs with these cells, and
// these texts with the Linux program's own output.
#include <cstdio>
#include <iostream>

#include "host/command_line/option_parser.h"
#include "record/diagnostic_run.h"

int main(int argc, char** argv) {
    host::ParseOutcome parsed = host::parse_options(argc, argv);
    if (!parsed.options) {
        return parsed.exit_status;
    }
    const host::Options& options = *parsed.options;
    std::string error;
    std::optional<sim::MachineConfig> config = host::machine_config(options, error);
    if (!config) {
        std::cerr << "web_native_cells: " << error << "\n";
        return 2;
    }
    config->max_ticks = host::effective_max_ticks(options, false);
    config->keep_history = false;
    sim::Machine machine(*config);
    host::run_diagnostic(machine, options);

    const sim::Screen screen = machine.last_seen_screen();
    std::printf("cells %u %u\n", unsigned{screen.columns}, unsigned{screen.rows});
    for (unsigned row = 0; row < screen.rows; ++row) {
        for (unsigned column = 0; column < screen.columns; ++column) {
            const sim::Cell& cell = screen.at(column, row);
            std::printf("%02X%02X", cell.character, cell.attribute);
        }
        std::printf("\n");
    }
    std::printf("text\n%s", screen.text().c_str());
    return 0;
}
