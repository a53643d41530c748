// An emulator run as a child process without a display: its input from
// /dev/null, its output into a log, HOME pointed at the run's own folder so
// that nothing of the user's settings or of an earlier run comes in, SDL's
// video and audio drivers set to "dummy", and a wall limit after which it is
// killed. DOSBox and MAME are started this way.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace emulators {

struct HeadlessLaunch {
    std::vector<std::string> arguments;  // the program first; looked up on PATH
    std::filesystem::path folder;        // HOME of the child
    bool work_in_folder = false;         // also its working directory
    std::filesystem::path log;           // standard output and error
    std::chrono::seconds wall_limit{60};
};

struct ProcessEnd {
    enum class Kind {
        Exited,       // ended by itself or by a signal: `status` says how
        NotStarted,   // `error` says why
        WaitFailed,   // `error` says why
        WallLimit,    // killed at the wall limit
        Interrupted,  // killed because coptest got SIGINT, SIGTERM or SIGHUP
    };
    Kind kind = Kind::NotStarted;
    int status = 0;  // as waitpid() gives it
    std::string error;
};

// While it waits, SIGINT, SIGTERM and SIGHUP do not end coptest at once: the
// emulator is killed first (MAME ignores all three, and it would go on
// running alone), and the signal is kept for raise_pending_signal(), so
// that the caller can remove its run folder before coptest ends by it.
ProcessEnd run_headless(const HeadlessLaunch& launch);

// Why the emulator named `name` did not end by itself ("MAME did not end
// within 60 s and was killed", ...); nothing when it did (Kind::Exited).
std::optional<std::string> why_it_did_not_end(const ProcessEnd& end, const std::string& name,
                                              std::chrono::seconds wall_limit);

// How a child that ended did: "exited with status 1", "was killed by
// Segmentation fault".
std::string how_it_ended(int status);

// Ends coptest by the signal that interrupted the last run_headless(), as it
// would have ended without the emulator, through coptest's own handler of it
// when it has one; nothing when there was none.
void raise_pending_signal();

}  // namespace emulators
