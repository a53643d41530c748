// One run of the diagnostic on a simulated PC, and the status it ends with:
// shared by the Linux program, the matrix and the web page.
#pragma once

#include "record/options.h"
#include "record/run_record.h"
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

}  // namespace host
