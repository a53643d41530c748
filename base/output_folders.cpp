/*
 * Keeps one table from folder names to open descriptors, so that a held name leads to the same
 * folder after a move. A HeldFolder enters its descriptor once opened and removes it when
 * destroyed; open_output_folder looks there first and opens by path otherwise. Names match as
 * exact strings, so callers must spell a folder alike.
 */
#include "base/output_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>
#include <map>
#include <utility>

namespace host {

namespace {

#ifndef O_PATH
#define O_PATH O_RDONLY
#endif

// The folders held, by name; a name held twice (two outputs in one folder)
// keeps its first descriptor.
std::multimap<std::string, int>& held() {
    static std::multimap<std::string, int> folders;
    return folders;
}

}  // namespace

bool HeldFolder::hold(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    folder_ = folder;
    fd_ = fd;
    held().emplace(folder_, fd_);
    return true;
}

bool HeldFolder::make_and_hold(const std::string& folder) {
    const std::filesystem::path name(folder);
    const int parent = open_output_folder(name.parent_path().string());
    if (parent < 0) {
        std::error_code code;
        std::filesystem::create_directories(name, code);
        if (code) {
            errno = code.value();
            return false;
        }
        return hold(folder);
    }
    const std::string leaf = name.filename().string();
    int fd = -1;
    // A name already there passes as EEXIST; O_DIRECTORY below then refuses it if it is no folder.
    if (mkdirat(parent, leaf.c_str(), 0777) == 0 || errno == EEXIST) {
        fd = openat(parent, leaf.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    // close may change errno, which carries the reason to the caller.
    const int why = errno;
    ::close(parent);
    if (fd < 0) {
        errno = why;
        return false;
    }
    folder_ = folder;
    fd_ = fd;
    held().emplace(folder_, fd_);
    return true;
}

HeldFolder::~HeldFolder() {
    if (fd_ < 0) {
        return;
    }
    // Holders can share a name, so the descriptor picks out this one's entry.
    auto [first, last] = held().equal_range(folder_);
    for (auto it = first; it != last; ++it) {
        if (it->second == fd_) {
            held().erase(it);
            break;
        }
    }
    ::close(fd_);
}

// The table entry stays valid, since it stores the descriptor, not the object's address; -1 makes
// the source's destructor do nothing.
HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : folder_(std::move(other.folder_)), fd_(std::exchange(other.fd_, -1)) {}

int open_output_folder(const std::string& folder) {
    const auto found = held().find(folder);
    if (found != held().end()) {
        // A duplicate, so that the caller can close it without ending the hold.
        return fcntl(found->second, F_DUPFD_CLOEXEC, 0);
    }
    return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace host
