// An emulator run as a child process without a display: its input from
// /dev/null, its output into a log, HOME pointed at the run's own folder so
// that nothing of the user's settings or of an earlier run comes in, SDL's
// video and audio drivers set to "dummy", and a wall limit after which it is
// killed. It has a process group of its own, killed whole, and dies with
// coptest however coptest ends (PR_SET_PDEATHSIG), SIGKILL too. DOSBox,
// MAME, QEMU and Bochs are started this way.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "emulators/process/run_folders.h"

namespace emulators {

// The child, and its standard input and output when they are piped, for an
// emulator that is talked to while it runs (Bochs's debugger, which is
// stopped by SIGINT).
struct ChildPipes {
    int pid = -1;
    int to_child = -1;
    int from_child = -1;
};

struct HeadlessLaunch {
    std::vector<std::string> arguments;   // the program first; looked up on PATH
    std::filesystem::path folder;         // HOME of the child
    bool work_in_folder = false;          // also its working directory
    std::filesystem::path log;            // standard output and error
    std::chrono::seconds wall_limit{60};  // 0: none
    // In a window on the user's X display instead: DISPLAY, HOME and SDL's
    // audio setting are kept, and SDL's video driver is "x11", so that SDL
    // fails rather than falls back to drawing in a terminal. Input and output
    // are cut off from ours all the same.
    bool window = false;
    // Called on a thread of its own once the child has started, while the
    // wait for it goes on as without it (the wall limit, the stopping
    // signals, which kill the child and so end any talk with it): talks to
    // the child and asks it to end. With `piped`, the child's standard input
    // and output are the pipes handed to it, and only its standard error
    // goes to the log.
    std::function<void(const ChildPipes&)> converse;
    bool piped = false;
};

struct ProcessEnd {
    enum class Kind {
        Exited,       // ended by itself or by a signal: `status` says how
        NotStarted,   // `error` says why
        WaitFailed,   // `error` says why
        WallLimit,    // killed at the wall limit
        Interrupted,  // killed because coptest got a stopping signal
    };
    Kind kind = Kind::NotStarted;
    int status = 0;  // as waitpid() gives it
    std::string error;
    // The child's folder (HOME), when it was there at the start and was gone
    // or another folder at the end: something else removed it meanwhile.
    std::filesystem::path lost_folder;
};

// While it waits, SIGINT, SIGTERM, SIGHUP and SIGQUIT do not end coptest at once: the
// emulator is killed first (MAME ignores them, and it would go on running
// alone), and the signal is kept for raise_pending_signal(), so
// that the caller can remove its run folder before coptest ends by it.
ProcessEnd run_headless(const HeadlessLaunch& launch);

// Why the emulator named `name` did not end by itself ("MAME did not end
// within 60 s and was killed", ...), or that its run folder was removed
// while it ran, which comes first as the cause; nothing when it ended by
// itself in its folder.
std::optional<std::string> why_it_did_not_end(const ProcessEnd& end, const std::string& name,
                                              std::chrono::seconds wall_limit);

// How a child that ended did: "exited with status 1", "was killed by
// Segmentation fault".
std::string how_it_ended(int status);

// The X display that DISPLAY names, held open by a child process while the
// object lives: a server that starts afresh when its last client hangs up
// (Xvfb, as xvfb-run starts it) would refuse the emulator meanwhile.
class HeldDisplay {
  public:
    HeldDisplay() = default;
    HeldDisplay(int child, int hold) : child_(child), hold_(hold) {}
    ~HeldDisplay();
    HeldDisplay(HeldDisplay&& other) noexcept;
    HeldDisplay& operator=(HeldDisplay&& other) noexcept;
    HeldDisplay(const HeldDisplay&) = delete;
    HeldDisplay& operator=(const HeldDisplay&) = delete;

  private:
    void release();
    int child_ = -1;  // the process that holds the display
    int hold_ = -1;   // its pipe: closing it lets the display go
};

// Whether a window can open on the X display that DISPLAY names: the display
// held open, or why not (not set, it does not answer within `timeout`, no X
// library). Asked in a child process, which is killed at the timeout,
// because opening a display that is gone can wait for a network time-out.
struct WindowCheck {
    std::optional<std::string> why_not;
    HeldDisplay display;
};
WindowCheck check_window(std::chrono::milliseconds timeout);

// Ends coptest by the signal that interrupted the last run_headless(), as it
// would have ended without the emulator, through coptest's own handler of it
// when it has one; nothing when there was none.
void raise_pending_signal();

}  // namespace emulators
