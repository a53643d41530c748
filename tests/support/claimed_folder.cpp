#include "tests/support/claimed_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace test_support {

ClaimedFolder::ClaimedFolder(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder.parent_path(), ignored);
    const std::string lock = folder.string() + ".lock";
    lock_ = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    int locked = -1;
    while (lock_ >= 0 && (locked = flock(lock_, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
        const std::string why = std::strerror(errno);
        if (lock_ >= 0) {
            close(lock_);
        }
        throw std::runtime_error("cannot lock " + lock + ": " + why);
    }
}

ClaimedFolder::~ClaimedFolder() {
    close(lock_);
}

}  // namespace test_support
