// The time from power-on to the pass screen and to the end when the floppy
// image boots by itself on MAME's 4.77 MHz 8088: on epc (with its 8087, the
// script serving the BIOS's disk calls from the image) and on ibm5160 (no
// coprocessor, MAME's own floppy drive and controller). The image carries SA
// in TAIL.TXT. Emulated seconds, not wall time: the BIOS's start-up, its boot
// interrupt, the disk calls of the boot sector and the stand-in, the first and
// the complete screen of the program, and the stand-in's return-code line.
// Screens are taken at each frame (1/60 s) and at each video mode set, so a
// screen's time is that close.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "emulators/dosbox/dosbox_screen.h"
#include "emulators/mame/mame_runner.h"
#include "tests/support/claimed_folder.h"
#include "tests/support/expected_screens.h"
#include "tests/support/scenario.h"

namespace {

namespace fs = std::filesystem;

double ms(double seconds) {
    return seconds * 1000.0;
}

std::string joined_rows(const harness::Screen& screen) {
    return expected::join(scenario::rows_of(dosbox::as_sim_screen(screen)));
}

bool shows_line(const harness::Screen& screen, const std::string& line) {
    for (const std::string& row : scenario::rows_of(dosbox::as_sim_screen(screen))) {
        if (row == line) {
            return true;
        }
    }
    return false;
}

// One boot; false when it did not show what it must.
bool measure(mame::Machine machine, const fs::path& image, const std::string& complete) {
    mame::Bench bench;
    bench.files.mame = MAME_PROGRAM;
    bench.files.program = COPTEST_EXE_PATH;
    bench.files.rig = MAME_RIG;
    bench.machine = machine;
    bench.folder = fs::path(MAME_RUNS) / ("boot-" + mame::driver(machine));
    const test_support::ClaimedFolder claimed(bench.folder);
    const std::string ended = "COPTEST.EXE ended with return code 0.";
    const mame::BootRun run = mame::run_boot(bench, {image, {}, ended, 1, {}});
    if (!run.error.empty()) {
        std::fprintf(stderr, "%s\n", run.error.c_str());
        return false;
    }
    double first = -1;
    double whole = -1;
    double end = -1;
    for (size_t i = 0; i < run.screens.size(); ++i) {
        const std::string rows = joined_rows(run.screens[i]);
        if (first < 0 && rows.find("8087/80287/80387 Test") != std::string::npos) {
            first = run.times[i];
        }
        if (whole < 0 && rows == complete) {
            whole = run.times[i];
        }
        if (end < 0 && shows_line(run.screens[i], ended)) {
            end = run.times[i];
        }
    }
    if (run.boots.empty() || first < 0 || whole < 0 || end < 0) {
        std::fprintf(stderr, "%s: the boot, the program's screens or its end did not show\n",
                     mame::driver(machine).c_str());
        return false;
    }
    const double boot = run.boots.front();
    std::printf("%s: boot interrupt %.0f ms after power-on", mame::driver(machine).c_str(),
                ms(boot));
    // The script's drive answers at once; MAME's own drive takes a drive's
    // time, which the calls' starts show: the boot sector's and the
    // stand-in's, the last a read of COPTEST.EXE.
    const std::vector<mame::DiskCall>& calls =
        run.disk_calls.empty() ? run.bios_disk_calls : run.disk_calls;
    if (!calls.empty()) {
        std::printf("; %zu disk calls from %.0f ms after it to %.0f ms", calls.size(),
                    ms(calls.front().time - boot), ms(calls.back().time - boot));
    }
    std::printf(
        "\n  first screen of the program %.0f ms after power-on (%.0f ms after the boot "
        "interrupt)\n  complete screen %.0f ms (%.0f ms)\n  return code shown %.0f ms "
        "(%.0f ms)\n",
        ms(first), ms(first - boot), ms(whole), ms(whole - boot), ms(end), ms(end - boot));
    return true;
}

}  // namespace

int main() {
    fs::create_directories(MAME_RUNS);
    const fs::path image = fs::path(MAME_RUNS) / "coptest-sa.img";
    const std::string command = std::string("'") + FLOPPY_SCRIPT + "' --from '" + FLOPPY_IMAGE +
                                "' '" + image.string() + "' SA";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "%s failed\n", command.c_str());
        return 1;
    }
    const std::string model = "UNKNOWN TYPE";
    const bool epc =
        measure(mame::Machine::WithCoprocessor, image,
                expected::join(expected::pass_screen(model, expected::Kind::C8087, true)));
    const bool xt =
        measure(mame::Machine::WithoutCoprocessor, image,
                expected::join(expected::absent_screen(model, expected::Kind::C8087, true)));
    return epc && xt ? 0 : 1;
}
