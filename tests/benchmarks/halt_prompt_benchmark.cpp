// How the Linux program's run holds up over time at the halt prompt, the
// place it is built to sit: the run of `coptest --fpu soft -- FAKEFAIL` for
// N simulated ticks, headless, with the machine kept as the program keeps it
// (no history, a listener for the outputs). Prints the ticks a second and the
// peak resident memory after each length, so that growth shows as a rising
// peak. A benchmark, not a test: it asserts nothing and is run on request
// (ctest -L benchmark, or the program itself with lengths as arguments).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/standard_output.h"
#include "host/outputs/run_outputs.h"
#include "host/runs/program.h"
#include "record/options.h"
#include "record/run_record.h"
#include "sim/machine.h"

namespace {

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<unsigned long long> lengths;
    for (int i = 1; i < argc; ++i) {
        lengths.push_back(std::strtoull(argv[i], nullptr, 10));
    }
    if (lengths.empty()) {
        lengths = {10000, 1000000, 10000000};
    }
    std::printf("%12s %14s %16s\n", "ticks", "ticks/s", "peak RSS (MiB)");
    for (unsigned long long ticks : lengths) {
        host::Options options;
        options.fpu = "soft";
        options.command_tail = " FAKEFAIL";
        options.max_ticks = ticks;
        std::string error;
        std::optional<sim::MachineConfig> config = host::machine_config(options, error);
        if (!config) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
        config->max_ticks = ticks;
        config->keep_history = false;
        sim::Machine machine(*config);
        auto recorder = std::make_unique<host::RecordingCoprocessor>(sim::make_coprocessor("soft"));
        machine.set_coprocessor(std::move(recorder));
        host::RunOutputs outputs(host::RunOutputs::Settings{});
        machine.set_listener(&outputs);

        const auto start = std::chrono::steady_clock::now();
        const sim::RunResult result = host::run_diagnostic(machine, options);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result.ending != sim::Ending::TickLimit) {
            std::fprintf(stderr, "the run ended early: %s\n", result.message.c_str());
            return 2;
        }
        std::printf("%12llu %14.0f %16.1f\n", ticks, double(machine.ticks()) / seconds,
                    peak_rss_kib() / 1024.0);
        std::fflush(stdout);
    }
    return 0;
}
