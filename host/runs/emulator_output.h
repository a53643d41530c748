// What `coptest --dosbox` and `coptest --mame` print of a run of COPTEST.EXE
// on an emulator: the screens it showed (every distinct one with --screens,
// otherwise the last), then "DOS return code N"; or, on stderr, why the run
// has none.
#pragma once

#include <cstdint>
#include <string>

#include "emulators/dosbox/dosbox_runner.h"
#include "record/options.h"

namespace host {

// Prints the run and returns the exit status: its return code, or 2 when
// COPTEST.EXE did not end by itself. `emulator` names the machine in the
// screens' headings and the messages ("DOSBox", "MAME epc").
int print_emulator_run(const std::string& emulator, const dosbox::Run& run, const Options& options,
                       uint16_t tick_limit);

}  // namespace host
