// Running the diagnostic once on the simulated PC the options describe, and
// everything the run leaves behind: the screen shown or printed, the WAV,
// the screenshots, the report and the exit status.
#pragma once

#include "record/diagnostic_run.h"
#include "record/options.h"

namespace host {

// The whole Linux program after its options are read; returns the exit status.
int run_coptest(const Options& options);

}  // namespace host
