#include "host/outputs/output_locks.h"

#include <dirent.h>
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

#include "base/file_identity.h"
#include "base/leftovers.h"
#include "base/output_file.h"

namespace host {

namespace {

namespace fs = std::filesystem;

struct LockPlace {
    std::string folder;  // a normal name; empty: no lock
    std::string name;    // the lock file's name in it
    std::string output;  // the output's own name in it
};

// Where the lock file of an output goes, or nowhere for one that is written
// directly. The name is made normal first, so that "shots/", "./shots/." and
// "shots" take the same lock.
LockPlace lock_place(const std::string& path) {
    const fs::path target(normal_name(path));
    struct stat found = {};
    if (is_descriptor_link(followed_links(path)) ||
        (::stat(target.c_str(), &found) == 0 && !S_ISREG(found.st_mode) &&
         !S_ISDIR(found.st_mode))) {
        return {};  // written directly, by whatever else writes it too
    }
    const fs::path folder = target.parent_path();
    std::error_code code;
    if (!target.has_filename() || !fs::is_directory(folder, code)) {
        return {};  // "/", or a --screenshot-dir inside a folder still to be made
    }
    if (S_ISDIR(found.st_mode) && access(folder.c_str(), W_OK | X_OK) != 0) {
        // A --screenshot-dir whose own folder takes no files ("." in a
        // folder of a read-only one): its lock goes inside it, the same for
        // every way of naming it.
        return {target.string(), ".coptest-screenshots.lock", ""};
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
    return {folder.string(), lock, name};
}

// "." + name + "." and six characters: the temporary name of an output.
bool is_temporary_of(const std::string& entry, const std::string& output) {
    return entry.size() == output.size() + 8 && entry[0] == '.' &&
           entry.compare(1, output.size(), output) == 0 && entry[output.size() + 1] == '.';
}

// Once this run holds the lock of `output`, no other run is writing it: a
// temporary file of it that is there was left by a run that was killed
// (SIGKILL) where the file system has no unnamed files. Only this user's
// files are removed.
void remove_temporaries_left(int folder, const std::string& output) {
    const int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = listed >= 0 ? fdopendir(listed) : nullptr;
    if (listing == nullptr) {
        if (listed >= 0) {
            ::close(listed);
        }
        return;
    }
    while (const dirent* entry = readdir(listing)) {
        struct stat found = {};
        if (is_temporary_of(entry->d_name, output) &&
            fstatat(folder, entry->d_name, &found, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(found.st_mode) && found.st_uid == geteuid()) {
            unlinkat(folder, entry->d_name, 0);
        }
    }
    closedir(listing);
}

// A lock file opened, made or found, and locked.
struct LockTaken {
    int fd = -1;
    bool mine = false;  // made by this run or this user's: removed when released
};

enum class Attempt { Taken, Again, Refused };

// One attempt at the lock file `place.name` in the folder held as `at`:
// Again when the run that held it removed it meanwhile, Refused with the
// reason in `error`.
Attempt try_lock(int at, const LockPlace& place, const std::string& named, const std::string& lock,
                 int attempt, LockTaken& taken, std::string& error) {
    // Never through a link, never waiting on a FIFO someone put there.
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int fd = openat(at, place.name.c_str(), flags | O_CREAT | O_EXCL, 0600);
    const bool made = fd >= 0;
    if (!made && errno == EEXIST) {
        fd = openat(at, place.name.c_str(), flags);
    }
    if (fd < 0) {
        const int why = errno;
        struct stat found = {};
        const bool link = why == ELOOP &&
                          fstatat(at, place.name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISLNK(found.st_mode);
        if (why == ENOENT && attempt < 10) {
            return Attempt::Again;  // removed by the run that held it as this one looked
        }
        error = named + (link ? ": its lock file " + lock +
                                    " is a symbolic link, which no lock file of "
                                    "coptest is; remove it if it is not yours"
                              : ": cannot make its lock file " + lock + ": " + std::strerror(why));
        return Attempt::Refused;
    }
    struct stat locked = {};
    if (fstat(fd, &locked) != 0 || !S_ISREG(locked.st_mode)) {
        ::close(fd);
        error = named + ": its lock file " + lock +
                " is not a regular file, which no lock file of coptest is; remove it if "
                "it is not yours";
        return Attempt::Refused;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        ::close(fd);
        error = named + (why == EWOULDBLOCK
                             ? ": another coptest is writing it now (it holds " + lock + ")"
                             : ": cannot lock " + lock + ": " + std::strerror(why));
        return Attempt::Refused;
    }
    struct stat named_now = {};
    if (fstatat(at, place.name.c_str(), &named_now, AT_SYMLINK_NOFOLLOW) == 0 &&
        locked.st_ino == named_now.st_ino && locked.st_dev == named_now.st_dev) {
        taken = LockTaken{fd, made || locked.st_uid == geteuid()};
        return Attempt::Taken;
    }
    // The run that held it removed it as this one opened it.
    ::close(fd);
    if (attempt == 10) {
        error = named + ": its lock file " + lock + " keeps changing";
        return Attempt::Refused;
    }
    return Attempt::Again;
}

}  // namespace

OutputLocks::~OutputLocks() {
    for (Held& held : held_) {
        // Removed while still held: a run that opened it in the meantime
        // finds, once it has the lock, that the name is no longer its file.
        // Another user's lock file (root's run in a shared folder) stays.
        if (held.remove) {
            unlinkat(held.folder.descriptor(), held.name.c_str(), 0);
        }
        forget_leftover_file_at(held.folder.descriptor(), held.name);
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
        const LockPlace place = lock_place(*path);
        if (place.folder.empty()) {
            continue;
        }
        const std::string lock = (fs::path(place.folder) / place.name).string();
        const std::string named = std::string(option) + " " + *path;
        HeldFolder folder;
        if (!folder.hold(place.folder)) {
            error = named + ": the folder " + place.folder + ": " + std::strerror(errno);
            return false;
        }
        const int at = folder.descriptor();
        for (int attempt = 0;; ++attempt) {
            const StopSignalsHeld held;
            LockTaken taken;
            const Attempt tried = try_lock(at, place, named, lock, attempt, taken, error);
            if (tried == Attempt::Refused) {
                return false;
            }
            if (tried == Attempt::Again) {
                continue;
            }
            note_leftover_file_at(at, place.name);
            if (!place.output.empty()) {
                remove_temporaries_left(at, place.output);
            }
            held_.push_back(Held{std::move(folder), place.name, taken.fd, taken.mine});
            break;
        }
    }
    return true;
}

}  // namespace host
