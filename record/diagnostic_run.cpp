#include "record/diagnostic_run.h"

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
    return result.ending == sim::Ending::Exited ? result.return_code : STOPPED_EXIT_STATUS;
}

int verdict_exit_status(const sim::RunResult& result, const RunSummary& summary) {
    // A run stopped at a key wait or at its tick limit still has the verdict
    // it reached; one that hung says nothing for sure, and one broken off
    // because its output failed is an output's failure.
    const bool ended_by_waiting =
        result.ending == sim::Ending::KeyNeverComes || result.ending == sim::Ending::TickLimit;
    if (summary.end == RunEnd::Interrupted) {
        return 2;
    }
    if (result.ending != sim::Ending::Exited && !ended_by_waiting) {
        return STOPPED_EXIT_STATUS;
    }
    switch (summary.verdict) {
        case Verdict::Pass:
            return 0;
        case Verdict::Fail:
        case Verdict::FakeFailure:
            return 1;
        case Verdict::NoCoprocessor:
            return 3;
        case Verdict::Unknown:
            break;
    }
    return STOPPED_EXIT_STATUS;
}

}  // namespace host
