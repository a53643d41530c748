// An emulator run as a child process without a display: its input from
// /dev/null, its output into a log, HOME pointed at the run's own folder so
// that nothing of the user's settings or of an earlier run comes in, SDL's
// video and audio drivers set to "dummy", and a wall limit after which it is
// killed. DOSBox and MAME are started this way.
#pragma once

#include <chrono>
#include <filesystem>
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
        Exited,      // ended by itself or by a signal: `status` says how
        NotStarted,  // `error` says why
        WaitFailed,  // `error` says why
        WallLimit,   // killed at the wall limit
    };
    Kind kind = Kind::NotStarted;
    int status = 0;  // as waitpid() gives it
    std::string error;
};

ProcessEnd run_headless(const HeadlessLaunch& launch);

}  // namespace emulators
