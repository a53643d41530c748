// What the program must not leave behind however it ends: its temporary
// files (an output being written, a lock), its temporary folders and the
// children it started. Each is named here while it exists; a normal end
// removes it where it was made, and every other end (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, exit(), an uncaught exception) removes what is still named, from the
// signal handler itself, before the program ends by the signal.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <string>

namespace host {

// Installs the handlers of SIGINT, SIGTERM, SIGHUP and SIGQUIT that remove the
// leftovers and then end the program by the same signal (status 128+n), and
// one of SIGPIPE that only lets the write fail with EPIPE, so that a closed
// pipe is a failed write with a message, not a silent death. A handled
// signal goes back to its default in a child that exec()s, unlike an
// ignored one. Run first thing.
void install_leftover_handlers();

// Names, and forgets, what is removed at an abnormal end.
void note_leftover_file(const std::string& path);
void forget_leftover_file(const std::string& path);
// A name in the folder that the descriptor `folder` holds open, removed
// there wherever the folder has been moved meanwhile.
void note_leftover_file_at(int folder, const std::string& name);
void forget_leftover_file_at(int folder, const std::string& name);
void note_leftover_folder(const std::string& path);  // removed with everything in it
void forget_leftover_folder(const std::string& path);
void note_leftover_child(pid_t pid);  // killed with its process group, waited for
void forget_leftover_child(pid_t pid);

// A folder made by mkdtemp from `pattern` (ending in XXXXXX) and noted with
// its making; empty, with errno set, when it cannot be made.
std::string make_temporary_folder(std::string pattern);
// Removes it with everything in it and forgets it.
void remove_temporary_folder(const std::string& path);

// Removes every leftover now and forgets it; safe inside a signal handler.
void remove_leftovers_now();

// Holds the stopping signals back while it lives, so that a file
// created and its name noted happen together or not at all.
class StopSignalsHeld {
  public:
    StopSignalsHeld();
    ~StopSignalsHeld();
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;
    // The mask from before, for a child to start with.

  private:
    sigset_t saved_;
};

}  // namespace host
