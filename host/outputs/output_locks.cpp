#include "host/outputs/output_locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "base/leftovers.h"
#include "base/output_file.h"

namespace host {

namespace {

namespace fs = std::filesystem;

// The lock file of an output, or nothing for one that is written directly.
std::string lock_name(const std::string& path) {
    const fs::path target(followed_links(path));
    struct stat found = {};
    if (is_descriptor_link(target.string()) ||
        (::stat(target.c_str(), &found) == 0 && !S_ISREG(found.st_mode) &&
         !S_ISDIR(found.st_mode))) {
        return "";  // written directly, by whatever else writes it too
    }
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::error_code code;
    if (!fs::is_directory(folder, code)) {
        return "";  // a --screenshot-dir inside a folder still to be made
    }
    const std::string name = target.filename().string();
    std::string lock = "." + name + ".lock";
    long name_max = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (name_max <= 0) {
        name_max = NAME_MAX;
    }
    if (lock.size() > static_cast<std::size_t>(name_max)) {
        // A folder's name may be as long as names go (an output file's is
        // checked to leave room for its temporary name): the lock then takes
        // its beginning and a hash of the whole, the same for every run.
        char hash[24];
        std::snprintf(hash, sizeof hash, ".%016zx", std::hash<std::string>{}(name));
        lock = "." + name.substr(0, 200) + hash + ".lock";
    }
    return (folder / lock).string();
}

}  // namespace

OutputLocks::~OutputLocks() {
    for (const Held& held : held_) {
        // Removed while still held: a run that opened it in the meantime
        // finds, once it has the lock, that the name is no longer its file.
        unlink(held.path.c_str());
        forget_leftover_file(held.path);
        ::close(held.fd);
    }
}

bool OutputLocks::take(const Options& options, std::string& error) {
    const std::pair<const char*, const std::string*> outputs[] = {
        {"--report", &options.report},
        {"--screenshot", &options.screenshot},
        {"--speaker-wav", &options.speaker_wav},
        {"--screenshot-dir", &options.screenshot_dir},
    };
    for (const auto& [option, path] : outputs) {
        if (path->empty() || is_standard_output_name(*path)) {
            continue;
        }
        const std::string lock = lock_name(*path);
        if (lock.empty()) {
            continue;
        }
        for (int attempt = 0;; ++attempt) {
            const StopSignalsHeld held;
            const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0) {
                error = std::string(option) + " " + *path + ": cannot make its lock file " + lock +
                        ": " + std::strerror(errno);
                return false;
            }
            if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
                const int why = errno;
                ::close(fd);
                error = std::string(option) + " " + *path +
                        (why == EWOULDBLOCK
                             ? ": another coptest is writing it now (it holds " + lock + ")"
                             : ": cannot lock " + lock + ": " + std::strerror(why));
                return false;
            }
            struct stat locked = {}, named = {};
            if (fstat(fd, &locked) == 0 && ::stat(lock.c_str(), &named) == 0 &&
                locked.st_ino == named.st_ino && locked.st_dev == named.st_dev) {
                note_leftover_file(lock);
                held_.push_back(Held{lock, fd});
                break;
            }
            // The run that held it removed it as this one opened it.
            ::close(fd);
            if (attempt == 10) {
                error = std::string(option) + " " + *path + ": its lock file " + lock +
                        " keeps changing";
                return false;
            }
        }
    }
    return true;
}

}  // namespace host
