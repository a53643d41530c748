// What a headless run does and says when the program waits for a key that
// its script will never deliver.
#pragma once

#include <cstdint>
#include <string>

#include "host/outputs/run_outputs.h"
#include "record/run_record.h"
#include "sim/machine.h"

namespace host {

// Ends a headless run as soon as its verdict is known and the program waits
// for a key while the script has nothing left to give: no key in the BIOS
// buffer and none still to come. Every wait of the program after its verdict
// is a key wait (the final "Press Any Key When Ready", the halt prompt), so
// from then on only the tick limit would end the run.
class VerdictWatch : public sim::Observer {
  public:
    VerdictWatch(const RecordingCoprocessor& recorder, const sim::KeyScript& keys);

    void time_advanced(sim::Machine& machine) override;

  private:
    const RecordingCoprocessor& recorder_;
    uint64_t last_key_tick_ = 0;
};

// What a run that did not end through DOS says on stderr (without the
// "coptest: " in front): where it stopped, what it was waiting for and how to
// go on. `keys` is the script the run was given; `verdict_stop` says that a
// VerdictWatch ended it. With `outputs`, the screens seen are taken from it
// (a machine that keeps no history).
std::string ending_message(const sim::Machine& machine, const sim::RunResult& result,
                           const RunSummary& summary, const sim::KeyScript& keys, bool verdict_stop,
                           const RunOutputs* outputs = nullptr);

// What a run of COPTEST.EXE on an emulator that was stopped at its tick limit
// adds to say so, from the last screen it showed: what it was waiting for and
// how to go on (empty when the screen shows no wait). The exit sequence is the
// one the executable was built with and is never named.
std::string emulator_stop_hint(const sim::Screen& last_screen);

// The texts of the key waits, which RunOutputs is to follow for ending_message.
void follow_wait_texts(RunOutputs& outputs);

}  // namespace host
