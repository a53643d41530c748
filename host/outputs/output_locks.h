// Two runs writing the same outputs at once would each leave complete files,
// but the report of one beside the WAV of the other. A run holds a lock on
// each output it writes, in a hidden file beside it (".NAME.lock", where the
// symbolic links lead, the name made normal: "shots/" is "shots"), from
// before the run until its outputs are in place; a second run that finds one
// held is refused before it starts. A lock name that is no regular file (a
// FIFO, a symbolic link someone put there) is refused, never removed. The
// folders are held open meanwhile (HeldFolder), and the outputs go into them
// wherever they have been moved.
#pragma once

#include <string>
#include <vector>

#include "base/output_folders.h"
#include "record/options.h"

namespace host {

class OutputLocks {
  public:
    OutputLocks() = default;
    ~OutputLocks();  // each lock file removed, then released
    OutputLocks(const OutputLocks&) = delete;
    OutputLocks& operator=(const OutputLocks&) = delete;

    // Takes the lock of every output of `options` that is a file or not
    // there yet (a device, a FIFO and standard output take none); false, with
    // one line naming the option, when another run holds one or it cannot be
    // made.
    bool take(const Options& options, std::string& error);

  private:
    struct Held {
        HeldFolder folder;  // where the output and its lock are, wherever it goes
        std::string name;   // the lock file's name in it
        int fd = -1;
        bool remove = true;  // false for another user's lock file
    };
    std::vector<Held> held_;
};

}  // namespace host
