#include "host/program.h"

#include <cstring>

#include "driver/test_driver.h"
#include "prompt/halt_prompt.h"

namespace host {

sim::RunResult run_diagnostic(sim::Machine& machine, const Options& options) {
    if (options.exit_sequence) {
        std::memcpy(EXIT_SEQUENCE, options.exit_sequence->data(), EXIT_SEQUENCE_LENGTH);
    }
    return machine.run_program(&program_entry);
}

int exit_status(const sim::RunResult& result) {
    return result.ending == sim::Ending::Exited ? result.return_code : 2;
}

}  // namespace host
