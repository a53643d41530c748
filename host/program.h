// Running the diagnostic once on the simulated PC the options describe.
#pragma once

#include "host/options.h"
#include "sim/machine.h"

namespace host {

// Applies the per-run settings of the system (the exit sequence) to the
// freshly loaded program and runs it on `machine` to its end.
sim::RunResult run_diagnostic(sim::Machine& machine, const Options& options);

// The process exit status for a run: the DOS return code, or 2 when the run
// did not end through DOS.
int exit_status(const sim::RunResult& result);

}  // namespace host
