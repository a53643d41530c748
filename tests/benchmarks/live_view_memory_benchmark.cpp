// The live view's memory over a long run: `coptest --fast --screens -- FAKEFAIL`
// in a terminal (a pseudo-terminal of 100x30 here) for N ticks of the
// blinking halt prompt, where every screen the run shows is kept for the
// end. Prints the ticks, the wall time, the peak resident memory of the
// program and what it printed; the peak must stay flat from the shortest
// length to the longest, or the benchmark fails. Lengths may be given as
// arguments.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/host/subprocess.h"

namespace {

// What may grow from the shortest run to the longest: allocator noise and
// the pages of the last screens printed, not the run's length.
constexpr long FLAT_KIB = 2048;
constexpr int TIMEOUT_SECONDS = 250;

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
        const auto start = std::chrono::steady_clock::now();
        long peak_kib = 0;
        const host_test::Outcome run =
            host_test::run_coptest_in_terminal({"--fast", "--mute", "--screens", "--max-ticks",
                                                std::to_string(lengths[i]), "--", "FAKEFAIL"},
                                               &peak_kib, TIMEOUT_SECONDS);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The tick limit ends the run at the prompt: exit status 4.
        if (run.status != 4) {
            std::fprintf(stderr,
                         "the run of %llu ticks did not end at its tick limit (status %d)\n",
                         lengths[i], run.status);
            return 2;
        }
        std::printf("%12llu %10.1f %16.1f %14.0f\n", lengths[i], seconds, peak_kib / 1024.0,
                    run.out.size() / 1024.0);
        std::fflush(stdout);
        lowest = i == 0 ? peak_kib : std::min(lowest, peak_kib);
        highest = std::max(highest, peak_kib);
    }
    if (highest - lowest > FLAT_KIB) {
        std::printf("not flat: the peak grew by %.1f MiB\n", (highest - lowest) / 1024.0);
        return 1;
    }
    std::printf("flat: the peaks lie within %.1f MiB\n", (highest - lowest) / 1024.0);
    return 0;
}
