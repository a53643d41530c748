// COPTEST.EXE itself in DOSBox (--dosbox): in a DOSBox window when the X
// display opens, otherwise headless under the DOS-side harness, printing the
// screens the program showed and its return code, stopped at the first key
// wait that its keys cannot end.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "emulators/dosbox/dosbox_runner.h"
#include "record/options.h"

namespace host {

// The --keys script as the harness's key points: each key goes in just before
// the keyboard request that the program makes first after the key's tick on
// the simulated PC (typed-ahead keys before the program starts). The program
// asks the keyboard at the same points of its run in both places, so this is
// exact for typed-ahead keys and for keys at the halt prompt and the absent
// path's wait; at the final "Press Any Key When Ready" wait, which polls as
// fast as the processor goes, a key lands on a poll of the same wait. Keys
// that the program would never ask for are left out. Empty with `error` set
// on a bad script.
std::optional<std::vector<dosbox::ScriptedKey>> harness_keys(const Options& options,
                                                             std::string& error);

// Where COPTEST.EXE or HARNESS.EXE is: `given` when set, else the first of
// `candidates` beside the running program that exists; empty if none.
std::filesystem::path find_beside_program(const std::string& given,
                                          const std::vector<std::string>& candidates);

// The COPTEST.EXE an emulator is to run: --coptest-exe, or the one beside
// the program or in share/coptest/. Empty, with `error` set, when there is
// none or the file is not an MS-DOS executable (no "MZ" at its start).
std::filesystem::path coptest_exe_to_run(const Options& options, std::string& error);

int run_in_dosbox(const Options& options);

}  // namespace host
