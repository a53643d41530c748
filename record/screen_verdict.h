// The verdict a screen of the diagnostic shows, read from its text alone:
// for a run of COPTEST.EXE on an emulator, where no recording coprocessor
// watches the comparisons.
#pragma once

#include "record/run_record.h"
#include "sim/machine.h"

namespace host {

// The kind, the marks of the nine result rows and the verdict the screen
// shows; `forced` says that FAKEFAIL was in the command tail, which makes a
// failure with every mark P a forced one. Verdict::Unknown when the screen
// shows none (no coprocessor text, or result rows not all there).
RunSummary summary_on_screen(const sim::Screen& screen, bool forced);

}  // namespace host
