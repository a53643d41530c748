#include "base/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "base/file_identity.h"
#include "base/leftovers.h"
#include "base/output_folders.h"
#include "base/standard_output.h"

namespace host {

namespace {

// The mode a plain fopen would have given the file: rw for all, less umask.
mode_t created_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// "." + name + "." and six random letters or digits, as mkstemp makes them.
std::string temporary_name(const std::string& name) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937_64 random{std::random_device{}()};
    std::string made = "." + name + ".";
    for (int i = 0; i < 6; ++i) {
        made += letters[random() % (sizeof letters - 1)];
    }
    return made;
}

}  // namespace

OutputFile::~OutputFile() {
    abandon();
}

bool is_descriptor_link(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code code;
    const fs::path folder = fs::weakly_canonical(fs::absolute(path, code).parent_path(), code);
    if (code) {
        return false;
    }
    // /proc/PID/fd or /proc/PID/task/TID/fd, however it was reached
    // (/dev/stdout, /dev/fd/N, /proc/self/fd/N).
    std::vector<std::string> parts;
    for (const fs::path& part : folder) {
        parts.push_back(part.string());
    }
    return (parts.size() == 4 || parts.size() == 6) && parts[1] == "proc" && parts.back() == "fd" &&
           (parts.size() == 4 || parts[3] == "task");
}

std::string followed_links(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path at(path);
    std::error_code code;
    for (unsigned links = 0; links < 40 && fs::is_symlink(fs::symlink_status(at, code)); ++links) {
        if (is_descriptor_link(at.string())) {
            break;  // its text ("pipe:[...]") is no path: the kernel follows it
        }
        const fs::path target = fs::read_symlink(at, code);
        if (code) {
            break;
        }
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    return at.string();
}

bool is_standard_output_name(const std::string& path) {
    if (path == "-") {
        return true;
    }
    // /dev/stdout and the like: the same stream, not a file to replace.
    const std::string target = followed_links(path);
    struct stat named = {}, out = {};
    return is_descriptor_link(target) && ::stat(target.c_str(), &named) == 0 &&
           fstat(STDOUT_FILENO, &out) == 0 && named.st_dev == out.st_dev &&
           named.st_ino == out.st_ino;
}

bool OutputFile::open(const std::string& path, std::string& error) {
    abandon();
    path_ = path;
    errno_ = 0;
    direct_ = false;
    if (is_standard_output_name(path)) {
        // The same stdio stream as the rest of what the program prints, so
        // that everything comes out in the order it was written.
        file_ = stdout;
        direct_ = true;
        return true;
    }
    const std::string target_name = followed_links(path);
    struct stat found = {};
    const bool exists = ::stat(target_name.c_str(), &found) == 0;
    if (exists && (S_ISCHR(found.st_mode) || S_ISFIFO(found.st_mode) ||
                   (S_ISREG(found.st_mode) && is_descriptor_link(target_name)))) {
        // A file reached through a descriptor (/dev/fd/3) is written as a
        // shell's redirection would write it: there is no folder to put a
        // temporary file in.
        return open_directly(target_name, S_ISREG(found.st_mode), error);
    }
    if (exists && !S_ISREG(found.st_mode)) {
        error = path + ": " +
                (S_ISDIR(found.st_mode) ? std::string(std::strerror(EISDIR))
                                        : "neither a file, a character device nor a FIFO");
        return false;
    }
    // The folder by descriptor, from here to the rename: the one the run's
    // locks hold when they do, even if it has been moved since.
    const std::filesystem::path target(normal_name(path));
    folder_ = open_output_folder(target.parent_path().string());
    if (folder_ < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    name_ = target.filename().string();
    const int fd = make_temporary();
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        forget_temporary();
        return false;
    }
    if (exists) {
        // A file replaced keeps what its owner gave it.
        fchmod(fd, found.st_mode & 07777);
        if (found.st_uid != geteuid() || found.st_gid != getegid()) {
            [[maybe_unused]] const int kept = fchown(fd, found.st_uid, found.st_gid);
        }
    } else {
        fchmod(fd, created_mode());
    }
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        error = path + ": " + std::strerror(errno);
        ::close(fd);
        forget_temporary();
        return false;
    }
    return true;
}

int OutputFile::make_temporary() {
#ifdef O_TMPFILE
    // A file without a name until it is complete: a run killed by SIGKILL
    // leaves nothing of it.
    const int unnamed = openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
        return unnamed;
    }
#endif
    // Where the file system has no unnamed files: hidden, beside the final
    // name, so that the rename stays on one file system.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporary_name(name_);
        // The file and its name among the leftovers come into being together.
        const StopSignalsHeld held;
        const int fd = openat(folder_, name.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            temporary_ = name;
            note_leftover_file_at(folder_, temporary_);
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

bool OutputFile::name_temporary() {
    if (!temporary_.empty()) {
        return true;  // named from the start
    }
    // linkat() names an unnamed file through its /proc link; the rename
    // then puts it in place over the old one, which linkat() cannot.
    const std::string link = "/proc/self/fd/" + std::to_string(fileno(file_));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporary_name(name_);
        const StopSignalsHeld held;
        if (linkat(AT_FDCWD, link.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temporary_ = name;
            note_leftover_file_at(folder_, temporary_);
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

bool OutputFile::open_directly(const std::string& target, bool truncate, std::string& error) {
    // A FIFO opens once a reader is there, as it would for any writer.
    const int fd =
        ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (truncate ? O_TRUNC : 0));
    if (fd < 0) {
        error = path_ + ": " + std::strerror(errno);
        return false;
    }
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        error = path_ + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    direct_ = true;
    return true;
}

void OutputFile::forget_temporary() {
    if (!temporary_.empty()) {
        unlinkat(folder_, temporary_.c_str(), 0);
        forget_leftover_file_at(folder_, temporary_);
        temporary_.clear();
    }
    if (folder_ >= 0) {
        ::close(folder_);
        folder_ = -1;
    }
}

void OutputFile::fail(int error_number) {
    if (errno_ == 0) {
        errno_ = error_number != 0 ? error_number : EIO;
    }
}

bool OutputFile::write(const void* data, std::size_t size) {
    if (file_ == nullptr || errno_ != 0) {
        return false;
    }
    errno = 0;
    if (size > 0 && std::fwrite(data, 1, size, file_) != size) {
        fail(errno);
        return false;
    }
    return true;
}

bool OutputFile::write_at(long offset, const void* data, std::size_t size) {
    if (file_ == nullptr || errno_ != 0) {
        return false;
    }
    errno = 0;
    const long end = std::ftell(file_);
    if (end < 0 || std::fseek(file_, offset, SEEK_SET) != 0) {
        fail(errno);
        return false;
    }
    const bool written = write(data, size);
    if (std::fseek(file_, end, SEEK_SET) != 0) {
        fail(errno);
        return false;
    }
    return written;
}

bool OutputFile::commit(std::string& error) {
    if (file_ == nullptr) {
        error = path_ + ": not written";
        return false;
    }
    errno = 0;
    if (errno_ == 0 && std::fflush(file_) != 0) {
        fail(errno);
    }
    if (file_ == stdout) {
        file_ = nullptr;
        if (errno_ != 0) {
            note_standard_output_failure(errno_);
            error = "standard output: " + std::string(std::strerror(errno_));
            return false;
        }
        return true;
    }
    if (!direct_ && errno_ == 0 && fsync(fileno(file_)) != 0 && errno != EINVAL) {
        fail(errno);
    }
    if (!direct_ && errno_ == 0 && !name_temporary()) {
        fail(errno);
    }
    errno = 0;
    if (std::fclose(file_) != 0) {
        fail(errno);
    }
    file_ = nullptr;
    if (!direct_ && errno_ == 0 &&
        renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) != 0) {
        fail(errno);
    }
    if (errno_ != 0) {
        error = path_ + ": " + std::strerror(errno_);
        forget_temporary();
        return false;
    }
    if (!temporary_.empty()) {
        forget_leftover_file_at(folder_, temporary_);
        temporary_.clear();
    }
    forget_temporary();  // the folder's descriptor
    return true;
}

void OutputFile::abandon() {
    if (file_ != nullptr) {
        if (file_ == stdout) {
            std::fflush(stdout);
        } else {
            std::fclose(file_);
        }
        file_ = nullptr;
    }
    forget_temporary();
}

bool write_file_atomically(const std::string& path, const std::string& contents,
                           std::string& error) {
    OutputFile file;
    if (!file.open(path, error)) {
        return false;
    }
    file.write(contents);
    return file.commit(error);
}

}  // namespace host
