// The time an operator waits on a 4.77 MHz 8088 with its 8087 (MAME's epc):
// emulated seconds from COPTEST.EXE's first instruction to the complete pass
// screen, to the halt prompt, and to the exit of an SA run, with the BIOS
// video calls the program made on the way. Emulated time, not wall time: the
// numbers are the machine's, however fast MAME runs here.
#include <cstdio>
#include <filesystem>

#include "emulators/mame/mame_runner.h"

int main() {
    mame::Bench bench;
    bench.files = {MAME_PROGRAM, COPTEST_EXE_PATH, MAME_RIG};
    bench.machine = mame::Machine::WithCoprocessor;
    bench.folder = std::filesystem::path(MAME_RUNS) / "benchmark";
    dosbox::Scenario sa;
    sa.command_tail = "SA";
    sa.start_video_mode = 7;
    dosbox::Scenario fail = sa;
    fail.command_tail = "FAKEFAIL";
    fail.tick_limit = 60;
    const mame::Launch launch = mame::run_scenarios(bench, {sa, fail});
    if (launch.children.size() != 2) {
        std::fprintf(stderr, "mame_wait_benchmark: %s\n", launch.error.c_str());
        return 1;
    }
    const mame::Child& pass = launch.children[0];
    const mame::Child& halt = launch.children[1];
    if (pass.times.snapshots.empty() || halt.times.snapshots.empty()) {
        std::fprintf(stderr, "mame_wait_benchmark: no screens seen\n");
        return 1;
    }
    // SA's one snapshot is the complete pass screen, taken at shut-down's mode
    // set; FAKEFAIL's first is the failure screen with the prompt's first
    // message, taken at the prompt's first tick.
    std::printf("epc (8088 + 8087 at 4.77 MHz), emulated seconds from the program's entry:\n");
    std::printf("  complete pass screen (SA)  %.3f s\n",
                pass.times.snapshots.front() - pass.times.entry);
    std::printf("  exit of the SA run         %.3f s  (%u BIOS video calls)\n",
                pass.times.end - pass.times.entry, pass.times.video_calls);
    std::printf("  halt prompt (FAKEFAIL)     %.3f s\n",
                halt.times.snapshots.front() - halt.times.entry);
    std::printf("  BIOS start to boot         %.3f s\n", launch.boot);
    return 0;
}
