#include "host/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace host {

namespace {

// The mode a plain fopen would have given the file: rw for all, less umask.
mode_t created_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

OutputFile::~OutputFile() {
    abandon();
}

bool OutputFile::open(const std::string& path, std::string& error) {
    abandon();
    path_ = path;
    errno_ = 0;
    const std::filesystem::path target(path);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    // Hidden, beside the final name, so that the rename stays on one file system.
    temporary_ = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(temporary_.data());
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        temporary_.clear();
        return false;
    }
    fchmod(fd, created_mode());
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        error = path + ": " + std::strerror(errno);
        ::close(fd);
        unlink(temporary_.c_str());
        temporary_.clear();
        return false;
    }
    return true;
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
    if (errno_ == 0 && fsync(fileno(file_)) != 0 && errno != EINVAL) {
        fail(errno);
    }
    errno = 0;
    if (std::fclose(file_) != 0) {
        fail(errno);
    }
    file_ = nullptr;
    if (errno_ == 0 && std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        fail(errno);
    }
    if (errno_ != 0) {
        error = path_ + ": " + std::strerror(errno_);
        unlink(temporary_.c_str());
        temporary_.clear();
        return false;
    }
    temporary_.clear();
    return true;
}

void OutputFile::abandon() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        temporary_.clear();
    }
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
