// The time an operator waits on QEMU's ISA PC (a 486, a Pentium) and on
// Bochs's Pentium booting the floppy image: emulated seconds from power-on
// to the program's first screen, to the complete pass screen (the key wait's
// text), and to the stand-in's word that an SA run ended. The rigs look at
// the machine every millisecond of wall time and stop it while they look;
// each figure is the look that first saw the text, with the look before,
// which did not, so the moment lies between the two. QEMU's emulated clock
// is the host's while the machine runs; Bochs's counts instructions at
// bochs::INSTRUCTIONS_PER_SECOND.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "emulators/bochs/bochs_runner.h"
#include "emulators/booted/floppy_variant.h"
#include "emulators/booted/stand_in_screens.h"
#include "emulators/process/headless_process.h"
#include "emulators/qemu/qemu_runner.h"

namespace {

namespace fs = std::filesystem;

constexpr int RUNS = 5;
const std::vector<std::string> MARKS = {"8087/80287/80387 Test", "Press Any Key When Ready",
                                        "COPTEST.EXE ended with return code 0."};

struct Emulator {
    const char* name;
    std::optional<qemu::Cpu> cpu;  // none: Bochs
};

booted::Result run(const Emulator& emulator, const fs::path& image, const fs::path& folder) {
    booted::Scenario scenario;
    scenario.marks = MARKS;
    scenario.tick_limit = 200;
    scenario.poll = std::chrono::microseconds(1000);
    if (emulator.cpu) {
        qemu::Bench bench;
        bench.image = image;
        bench.cpu = *emulator.cpu;
        bench.folder = folder;
        return qemu::run_image(bench, booted::stand_in_watch(), scenario);
    }
    bochs::Bench bench;
    bench.image = image;
    bench.folder = folder;
    return bochs::run_image(bench, booted::stand_in_watch(), scenario);
}

}  // namespace

int main() {
    std::string error;
    const fs::path folder = emulators::make_run_folder("benchmark", error);
    if (folder.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // The pass screen waits for a key; SA ends at once.
    const fs::path waits = folder / "waits.img", sa = folder / "sa.img";
    booted::FloppyChanges sa_tail;
    sa_tail.tail = "SA";
    for (const auto& [copy, changes] :
         {std::pair{waits, booted::FloppyChanges{}}, std::pair{sa, sa_tail}}) {
        if (auto failed = booted::write_floppy_variant(COPTEST_IMAGE, copy, changes)) {
            std::fprintf(stderr, "%s\n", failed->c_str());
            return 1;
        }
    }
    const Emulator emulators[] = {
        {"QEMU 486", qemu::Cpu::I486},
        {"QEMU pentium", qemu::Cpu::Pentium},
        {"Bochs pentium", std::nullopt},
    };
    std::printf(
        "Emulated seconds from power-on (first look that saw it, after the one before;"
        " best of %d runs):\n",
        RUNS);
    std::printf("%-14s %-22s %-22s %-22s\n", "emulator", "first screen", "pass screen",
                "end of an SA run");
    int status = 0;
    for (const Emulator& emulator : emulators) {
        std::vector<double> best(MARKS.size(), 1e9), before(MARKS.size(), 0);
        for (int i = 0; i < RUNS; ++i) {
            for (const fs::path& image : {waits, sa}) {
                const fs::path run_folder = folder / "run";
                fs::create_directories(run_folder);
                const booted::Result result = run(emulator, image, run_folder);
                fs::remove_all(run_folder);
                if (!result.error.empty()) {
                    std::fprintf(stderr, "%s: %s\n", emulator.name, result.error.c_str());
                    status = 1;
                    continue;
                }
                // The first two marks from the run that waits, the end from SA.
                for (size_t m = 0; m < MARKS.size(); ++m) {
                    const bool counts = (image == sa) == (m == 2);
                    if (counts && result.marks[m] && *result.marks[m] < best[m]) {
                        best[m] = *result.marks[m];
                        before[m] = result.marks_after[m];
                    }
                }
            }
        }
        std::printf("%-14s", emulator.name);
        for (size_t m = 0; m < MARKS.size(); ++m) {
            char cell[40];
            std::snprintf(cell, sizeof cell, "%.3f (after %.3f)", best[m], before[m]);
            std::printf(" %-22s", best[m] < 1e9 ? cell : "not seen");
            if (best[m] >= 1e9) {
                status = 1;
            }
        }
        std::printf("\n");
    }
    fs::remove_all(folder);
    return status;
}
