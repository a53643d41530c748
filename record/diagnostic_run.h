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

// The status of a run that stopped before the program ended through DOS (at a
// key wait no key of its script can end, at its tick limit): not 2, which
// says that the command or one of its outputs is wrong, so that a script can
// tell a run it must give keys or ticks from one it must write otherwise.
constexpr int STOPPED_EXIT_STATUS = 4;

// The process exit status for a run: the DOS return code, or
// STOPPED_EXIT_STATUS when the run did not end through DOS.
int exit_status(const sim::RunResult& result);

// With --verdict-exit-status: 0 for a pass, 1 for a failure (a forced one
// too), 3 without a coprocessor, whether or not the run then ended through
// DOS; STOPPED_EXIT_STATUS for a run that stopped before any verdict, 2 for
// one broken off because its output failed.
int verdict_exit_status(const sim::RunResult& result, const RunSummary& summary);

}  // namespace host
