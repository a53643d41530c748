// The folder each emulator run works in, in the temporary folder (TMPDIR).
// A run holds a lock (flock) on its folder while it lives: a folder whose
// lock nobody holds is one a run killed by SIGKILL left, and the next run
// of coptest removes it before it makes its own. A run marks its folder
// (.coptest-run) once it holds the lock; a folder without the mark is never
// removed, since nothing tells whether its run still lives.
#pragma once

#include <filesystem>
#include <string>

namespace emulators {

// A fresh folder for one run of the emulator `name` ("DOSBox"),
// coptest-dosbox-XXXXXX in the temporary folder, locked and named among
// coptest's leftovers; empty, with `error` set, when none can be made. The
// folders of the same emulator that dead runs of this user left there are
// removed first.
std::filesystem::path make_run_folder(const std::string& name, std::string& error);

// Makes `folder` when it is not there, and empties it when it is: it stays
// the same folder, with the same lock and mark.
std::error_code empty_run_folder(const std::filesystem::path& folder);

// Removes the folder with everything in it and lets its lock go.
void remove_run_folder(const std::filesystem::path& folder);

}  // namespace emulators
