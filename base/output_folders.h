// The folders a run's outputs go into, each held open by descriptor from
// before the run until its outputs are in place: a folder moved or renamed
// meanwhile still gets its files, and loses its temporary files and locks,
// wherever it went.
#pragma once

#include <string>

namespace host {

// Holds the folder named `folder` (a name as normal_name gives it) open
// while it lives; the outputs opened meanwhile for a file in a folder of that
// name are written into it, wherever it has gone since.
class HeldFolder {
  public:
    HeldFolder() = default;
    // False, with errno set, when the folder cannot be opened.
    bool hold(const std::string& folder);
    // The same for a folder made first when it is not there (with the
    // folders on its way), inside the folder that holds it where that is
    // held, wherever it has been moved.
    bool make_and_hold(const std::string& folder);
    ~HeldFolder();
    HeldFolder(HeldFolder&& other) noexcept;
    HeldFolder& operator=(HeldFolder&&) = delete;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    int descriptor() const { return fd_; }

  private:
    std::string folder_;
    int fd_ = -1;
};

// A new descriptor (O_PATH) of the folder named `folder`: the held one when
// one is held under that name, else the folder opened now; -1 with errno set
// when there is none.
int open_output_folder(const std::string& folder);

}  // namespace host
