#include "host/standard_output.h"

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

}  // namespace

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
}

bool print_out(const std::string& text) {
    if (first_failure != 0) {
        return false;
    }
    // What std::cout printed is in the same buffer already: the streams stay
    // synchronised with stdio, as they are by default.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::ferror(stdout)) {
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
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        note_failure(errno);
    }
    if (first_failure == 0) {
        return true;
    }
    error = std::string("standard output: ") + std::strerror(first_failure);
    return false;
}

}  // namespace host
