// Two runs writing the same outputs at once would each leave complete files,
// but the report of one beside the WAV of the other. A run holds a lock on
// each output it writes, in a hidden file beside it (".NAME.lock", where the
// symbolic links lead), from before the run until its outputs are in place;
// a second run that finds one held is refused before it starts.
#pragma once

#include <string>
#include <vector>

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
        std::string path;
        int fd = -1;
    };
    std::vector<Held> held_;
};

}  // namespace host
