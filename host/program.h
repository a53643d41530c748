// Running the diagnostic once on the simulated PC the options describe, and
// everything the run leaves behind: the screen shown or printed, the WAV,
// the screenshots, the report and the exit status.
#pragma once

#include "host/options.h"
#include "host/run_record.h"
#include "sim/machine.h"

namespace host {

// Applies the per-run settings of the system (the exit sequence) to the
// freshly loaded program and runs it on `machine` to its end.
sim::RunResult run_diagnostic(sim::Machine& machine, const Options& options);

// The process exit status for a run: the DOS return code, or 2 when the run
// did not end through DOS.
int exit_status(const sim::RunResult& result);

// With --verdict-exit-status: 0 for a pass, 1 for a failure (a forced one
// too), 3 without a coprocessor; 2 when the run did not end through DOS.
int verdict_exit_status(const sim::RunResult& result, const RunSummary& summary);

// The whole Linux program after its options are read; returns the exit status.
int run_coptest(const Options& options);

}  // namespace host
