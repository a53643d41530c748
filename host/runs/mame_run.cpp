#include "host/runs/mame_run.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "base/leftovers.h"
#include "base/message_text.h"
#include "emulators/mame/mame_runner.h"
#include "emulators/process/headless_process.h"
#include "host/runs/dosbox_run.h"
#include "host/runs/emulator_output.h"

namespace host {

namespace {

namespace fs = std::filesystem;

// MAME from PATH, or where Debian puts it (/usr/games is not on every PATH).
fs::path find_mame() {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    folders += ":/usr/games";
    size_t start = 0;
    while (start <= folders.size()) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const fs::path candidate = fs::path(folders.substr(start, end - start)) / "mame";
        std::error_code code;
        if (end > start && fs::exists(candidate, code)) {
            return candidate;
        }
        start = end + 1;
    }
    return {};
}

// The rig of MAME's machines in the build tree; false, said, when this
// coptest is an installed one without it.
bool find_rig(mame::Files& files) {
    files.rig = find_beside_program("", {"emulators/mame"});
    if (!files.rig.empty()) {
        return true;
    }
    // An installed coptest: the machines' files stay where the build
    // made them (they come from a free BIOS's source and a DOS floppy
    // beside the checkout), so paths of the build tree would mean
    // nothing here.
    const fs::path tree = COPTEST_BUILD_TREE;
    std::error_code code;
    const bool there = fs::exists(tree / "emulators" / "mame", code);
    std::cerr << "coptest: --mame runs from a build tree, where the build makes MAME's ROM "
                 "files, the loader and the DOS floppy; they are not installed. This coptest "
                 "was built in "
              << shown(tree.string())
              << (there ? ": run " + shown((tree / "coptest").string()) + " --mame there"
                        : ", which is gone: build the checkout and run build/coptest --mame")
              << "\n";
    return false;
}

// MAME itself and the machines' files; false, said, when any is missing.
bool check_files_present(mame::Files& files) {
    if (files.mame.empty()) {
        files.mame = "mame";
    }
    const std::string missing = mame::missing(files, false);
    if (!missing.empty() || files.mame == "mame") {
        std::cerr << "coptest: --mame needs what is missing here:\n"
                  << (files.mame == "mame" ? "  MAME (not on PATH nor in /usr/games; "
                                             "scripts/setup.sh installs mame)\n"
                                           : "")
                  << missing
                  << "The build makes the machines' files when ../shared/third_party/ (the free "
                     "BIOS source) is beside the checkout and mame and nasm are installed.\n";
        return false;
    }
    return true;
}

// The run the harness makes: the tail, the keys, the screens, the tick
// limit; nothing, said, when the keys cannot go in.
std::optional<dosbox::Scenario> mame_scenario(const Options& options, mame::Machine machine) {
    // The keys go in at the same keyboard requests as on the simulated PC
    // with the same coprocessor or none.
    Options simulated = options;
    if (options.no_8087) {
        simulated.fpu = "absent";
    }
    std::string error;
    std::optional<std::vector<dosbox::ScriptedKey>> keys = harness_keys(simulated, error);
    if (!keys) {
        std::cerr << "coptest: " << shown(error) << " (see --help)\n";
        return std::nullopt;
    }
    dosbox::Scenario scenario;
    scenario.command_tail = options.command_tail.empty() ? "" : options.command_tail.substr(1);
    scenario.keys = *keys;
    scenario.stop_at_key_wait_in_vain = true;
    // --screens shows the cleared screens between, as on the simulated PC.
    scenario.snapshot_cleared_screens = options.screens;
    scenario.start_video_mode = machine == mame::Machine::WithCoprocessor ? 7 : 3;
    scenario.tick_limit =
        static_cast<uint16_t>(std::min<uint64_t>(effective_max_ticks(options, false), 65535));
    return scenario;
}

}  // namespace

int run_in_mame(const Options& options) {
    const mame::Machine machine =
        options.no_8087 ? mame::Machine::WithoutCoprocessor : mame::Machine::WithCoprocessor;
    mame::Files files;
    files.mame = find_mame();
    std::string error;
    files.program = coptest_exe_to_run(options, error);
    if (files.program.empty()) {
        std::cerr << "coptest: " << shown(error) << "\n";
        return 2;
    }
    if (!find_rig(files) || !check_files_present(files)) {
        return 2;
    }
    const std::optional<dosbox::Scenario> scenario = mame_scenario(options, machine);
    if (!scenario) {
        return 2;
    }
    const fs::path folder = emulators::make_run_folder("MAME", error);
    if (folder.empty()) {
        std::cerr << "coptest: " << error << "\n";
        return 2;
    }
    mame::Bench bench;
    bench.files = files;
    bench.machine = machine;
    bench.folder = folder;
    // MAME runs several times faster than the machine; the limit leaves room
    // for the BIOS's start and the ticks the program may wait.
    bench.wall_limit = std::chrono::seconds(30 + scenario->tick_limit / 18);
    const mame::Launch launch = mame::run_scenarios(bench, {*scenario});
    emulators::remove_run_folder(bench.folder);
    // Stopped by Ctrl-C, SIGTERM or SIGHUP: the emulator is gone and so is
    // the run folder; now coptest ends by the signal too.
    emulators::raise_pending_signal();
    if (launch.children.empty()) {
        std::cerr << "coptest: MAME: " << launch.error << "\n";
        return 2;
    }
    return print_emulator_run("MAME " + mame::driver(machine), launch.children.front().run, options,
                              scenario->tick_limit);
}

}  // namespace host
