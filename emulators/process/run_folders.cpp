#include "emulators/process/run_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "base/leftovers.h"

namespace emulators {

namespace fs = std::filesystem;

namespace {

// The locks of the folders this process made, by folder.
std::map<std::string, int>& held_locks() {
    static std::map<std::string, int> held;
    return held;
}

// The file each run puts in its folder once it holds the folder's lock. Only
// a folder with it is one of these runs: one without it (made by a coptest
// from before the locks, or by anything else under such a name) holds no
// lock even while its run lives, so its lock says nothing, and it stays.
constexpr char RUN_MARK[] = ".coptest-run";

// mkdtemp's six characters after the prefix.
bool is_run_folder_name(const std::string& name, const std::string& prefix) {
    return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0;
}

// Removes the folders named prefix + XXXXXX in `temporary` that are this
// user's, hold the run mark and whose lock nobody holds: their runs have
// ended without removing them. The caller holds the temporary folder's own lock, so that
// no run is between making its folder and locking it.
void remove_dead_runs(const fs::path& temporary, const std::string& prefix) {
    DIR* listing = opendir(temporary.c_str());
    if (listing == nullptr) {
        return;
    }
    std::vector<std::string> dead;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (!is_run_folder_name(name, prefix)) {
            continue;
        }
        const int folder =
            openat(dirfd(listing), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0) {
            continue;
        }
        struct stat found = {};
        if (fstat(folder, &found) == 0 && found.st_uid == geteuid() &&
            faccessat(folder, RUN_MARK, F_OK, AT_SYMLINK_NOFOLLOW) == 0 &&
            flock(folder, LOCK_EX | LOCK_NB) == 0) {
            dead.push_back(name);
        }
        close(folder);
    }
    closedir(listing);
    for (const std::string& name : dead) {
        std::error_code code;
        fs::remove_all(temporary / name, code);
    }
}

}  // namespace

fs::path make_run_folder(const std::string& name, std::string& error) {
    std::error_code code;
    const fs::path temporary = fs::temp_directory_path(code);
    if (code) {
        const char* tmpdir = std::getenv("TMPDIR");
        error = "cannot make a folder for " + name + ": no temporary folder" +
                (tmpdir ? std::string(" (TMPDIR is '") + tmpdir + "')" : std::string()) + ": " +
                code.message();
        return {};
    }
    std::string prefix = "coptest-";
    for (const char c : name) {
        prefix += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    prefix += "-";
    // Making and locking a folder is one step for every coptest: the lock of
    // the temporary folder itself keeps a sweep from taking a folder just
    // made for one not yet locked.
    const int whole = open(temporary.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (whole >= 0) {
        while (flock(whole, LOCK_EX) != 0 && errno == EINTR) {
        }
        remove_dead_runs(temporary, prefix);
    }
    // Named among the program's leftovers as it is made, so that a stopping
    // signal removes it too.
    const std::string folder =
        host::make_temporary_folder((temporary / (prefix + "XXXXXX")).string());
    const int made_errno = errno;
    if (!folder.empty()) {
        const int lock = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (lock >= 0 && flock(lock, LOCK_EX | LOCK_NB) == 0) {
            held_locks()[folder] = lock;
            // Marked only once locked: a folder whose lock could not be
            // taken is never taken for a dead run's.
            const int mark =
                openat(lock, RUN_MARK, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (mark >= 0) {
                close(mark);
            }
        } else if (lock >= 0) {
            close(lock);
        }
    }
    if (whole >= 0) {
        close(whole);  // and its lock with it
    }
    if (folder.empty()) {
        error = "cannot make a folder for " + name + " in " + temporary.string() + ": " +
                std::strerror(made_errno);
        return {};
    }
    return folder;
}

std::error_code empty_run_folder(const fs::path& folder) {
    std::error_code code;
    fs::create_directories(folder, code);
    if (code) {
        return code;
    }
    for (fs::directory_iterator entry(folder, code), end; !code && entry != end;
         entry.increment(code)) {
        if (entry->path().filename() != RUN_MARK) {
            fs::remove_all(entry->path(), code);
        }
    }
    return code;
}

void remove_run_folder(const fs::path& folder) {
    host::remove_temporary_folder(folder.string());
    const auto held = held_locks().find(folder.string());
    if (held != held_locks().end()) {
        close(held->second);
        held_locks().erase(held);
    }
}

}  // namespace emulators
