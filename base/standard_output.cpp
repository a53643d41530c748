#include "base/standard_output.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace host {

namespace {

int first_failure = 0;

void note_failure(int error_number) {
    if (first_failure == 0) {
        first_failure = error_number != 0 ? error_number : EIO;
    }
}

// std::cout through the same stdio stream as print_out, each failure kept
// with the errno of the write that failed: once a stream has failed, a later
// flush says only that it is bad, and the system's reason would be lost.
class NotingBuffer : public std::streambuf {
  protected:
    int overflow(int character) override {
        if (character == traits_type::eof()) {
            return sync() == 0 ? traits_type::not_eof(character) : traits_type::eof();
        }
        const char byte = static_cast<char>(character);
        return xsputn(&byte, 1) == 1 ? character : traits_type::eof();
    }
    std::streamsize xsputn(const char* text, std::streamsize size) override {
        errno = 0;
        const std::size_t count = static_cast<std::size_t>(size);
        if (std::fwrite(text, 1, count, stdout) != count) {
            note_failure(errno);
            return 0;
        }
        return size;
    }
    int sync() override {
        errno = 0;
        if (std::fflush(stdout) != 0) {
            note_failure(errno);
            return -1;
        }
        return 0;
    }
};

// Never destroyed: the standard library flushes std::cout after every
// static object of the program has gone.
NotingBuffer& noting_buffer() {
    static NotingBuffer* const buffer = new NotingBuffer;
    return *buffer;
}

}  // namespace

bool standard_output_failed() {
    return first_failure != 0;
}

void note_standard_output_failure(int error_number) {
    note_failure(error_number);
}

void guard_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0) {
            continue;
        }
        const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            ::close(null);
        }
        if (fd == STDOUT_FILENO) {
            note_failure(EBADF);
        }
    }
    std::cout.rdbuf(&noting_buffer());
}

bool print_out(const std::string& text) {
    if (first_failure != 0) {
        return false;
    }
    // What std::cout printed is in the same buffer already: the streams stay
    // synchronised with stdio, as they are by default.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
        note_failure(errno);
        return false;
    }
    return true;
}

bool finish_standard_output(std::string& error) {
    errno = 0;
    if (!std::cout.flush().good()) {
        note_failure(errno);
    }
    errno = 0;
    if (std::fflush(stdout) != 0) {
        note_failure(errno);
    }
    if (std::ferror(stdout)) {
        note_failure(0);  // a failure stdio kept to itself, reason unknown
    }
    if (first_failure == 0) {
        return true;
    }
    error = std::string("standard output: ") + std::strerror(first_failure);
    return false;
}

}  // namespace host
