// The live view's memory over a long run: `coptest --fast --screens -- FAKEFAIL`
// in a terminal (a pseudo-terminal of 100x30 here) for N ticks of the
// blinking halt prompt, where every screen the run shows is kept for the
// end. Prints the ticks, the wall time, the peak resident memory of the
// program and what it printed; the peak must stay flat from the shortest
// length to the longest, or the benchmark fails. Lengths may be given as
// arguments.
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// What may grow from the shortest run to the longest: allocator noise and
// the pages of the last screens printed, not the run's length.
constexpr long FLAT_KIB = 2048;

struct Measured {
    long peak_kib = 0;
    double seconds = 0;
    std::size_t printed = 0;
    int status = 0;
};

bool run_live(unsigned long long ticks, Measured& m) {
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 30;
    int master = -1;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        std::perror("forkpty");
        return false;
    }
    if (pid == 0) {
        setenv("TERM", "xterm", 1);
        const std::string limit = std::to_string(ticks);
        execl(COPTEST_BINARY, COPTEST_BINARY, "--fast", "--mute", "--screens", "--max-ticks",
              limit.c_str(), "--", "FAKEFAIL", static_cast<char*>(nullptr));
        std::perror(COPTEST_BINARY);
        _exit(127);
    }
    // The view draws as it goes: read it all, or the program would block.
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got > 0) {
            m.printed += static_cast<std::size_t>(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the program has closed the terminal
        }
    }
    close(master);
    rusage usage{};
    if (wait4(pid, &m.status, 0, &usage) != pid) {
        std::perror("wait4");
        return false;
    }
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peak_kib = usage.ru_maxrss;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<unsigned long long> lengths;
    for (int i = 1; i < argc; ++i) {
        lengths.push_back(std::strtoull(argv[i], nullptr, 10));
    }
    if (lengths.empty()) {
        lengths = {100000, 1000000, 10000000};
    }
    std::printf("live view, --fast --screens -- FAKEFAIL\n");
    std::printf("%12s %10s %16s %14s\n", "ticks", "seconds", "peak RSS (MiB)", "printed (KiB)");
    long lowest = 0, highest = 0;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        Measured m;
        if (!run_live(lengths[i], m)) {
            return 2;
        }
        // The tick limit ends the run at the prompt: exit status 2.
        if (!WIFEXITED(m.status) || WEXITSTATUS(m.status) != 2) {
            std::fprintf(stderr,
                         "the run of %llu ticks did not end at its tick limit (status %d)\n",
                         lengths[i], m.status);
            return 2;
        }
        std::printf("%12llu %10.1f %16.1f %14.0f\n", lengths[i], m.seconds, m.peak_kib / 1024.0,
                    m.printed / 1024.0);
        std::fflush(stdout);
        lowest = i == 0 ? m.peak_kib : std::min(lowest, m.peak_kib);
        highest = std::max(highest, m.peak_kib);
    }
    if (highest - lowest > FLAT_KIB) {
        std::printf("not flat: the peak grew by %.1f MiB\n", (highest - lowest) / 1024.0);
        return 1;
    }
    std::printf("flat: the peaks lie within %.1f MiB\n", (highest - lowest) / 1024.0);
    return 0;
}
