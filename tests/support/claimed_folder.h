// A run folder that an emulator suite reuses by name from run to run, in the
// build tree where its files can be looked at afterwards. The suite holds it
// while the object lives, and waits while another process holds it: two
// runs of the same suite at once (two ctest in one build tree) take turns
// instead of emptying each other's folder under the emulator.
#pragma once

#include <filesystem>

namespace test_support {

class ClaimedFolder {
  public:
    // The lock is a file beside the folder (FOLDER.lock), so that the folder
    // itself may be removed and made again while it is held.
    explicit ClaimedFolder(const std::filesystem::path& folder);
    ~ClaimedFolder();
    ClaimedFolder(const ClaimedFolder&) = delete;
    ClaimedFolder& operator=(const ClaimedFolder&) = delete;

  private:
    int lock_ = -1;
};

}  // namespace test_support
