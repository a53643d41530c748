#include "host/runs/booted_image_run.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>

#include "base/leftovers.h"
#include "base/message_text.h"
#include "emulators/bochs/bochs_runner.h"
#include "emulators/booted/floppy_variant.h"
#include "emulators/booted/stand_in_screens.h"
#include "emulators/process/headless_process.h"
#include "emulators/qemu/qemu_keys.h"
#include "emulators/qemu/qemu_runner.h"
#include "host/runs/dosbox_run.h"
#include "host/runs/emulator_output.h"

namespace host {

namespace {

namespace fs = std::filesystem;

// `program` on PATH, or nothing.
fs::path on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "";
    size_t start = 0;
    while (start <= folders.size()) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const fs::path candidate = fs::path(folders.substr(start, end - start)) / program;
        std::error_code code;
        if (end > start && fs::exists(candidate, code)) {
            return candidate;
        }
        start = end + 1;
    }
    return {};
}

struct Emulator {
    std::string name;     // "QEMU", "Bochs"
    std::string program;  // looked for on PATH
    std::string package;  // what installs it
    // Boots `image` in `folder` and watches it.
    std::function<booted::Result(const fs::path& program, const fs::path& image,
                                 const fs::path& folder, std::chrono::seconds wall_limit,
                                 const booted::Scenario&)>
        run;
    // What else is missing, one item a line.
    std::function<std::string()> missing = [] { return std::string(); };
};

// What the run needs and this machine lacks, one item a line.
std::string what_is_missing(const Emulator& emulator, const fs::path& program,
                            const fs::path& mcopy, const fs::path& image) {
    std::string missing = emulator.missing();
    if (program.empty()) {
        missing += "  " + emulator.program + " (not on PATH; scripts/setup.sh installs " +
                   emulator.package + ")\n";
    }
    if (mcopy.empty()) {
        missing +=
            "  mcopy, to write the command tail on a copy of the disk (scripts/setup.sh "
            "installs mtools)\n";
    }
    if (image.empty()) {
        missing += "  coptest.img beside the program (the build makes it with nasm and mtools)\n";
    }
    return missing;
}

// What the copy of the disk holds that the image does not: the COPTEST.EXE
// --coptest-exe names and the command tail; false, said, when that
// COPTEST.EXE cannot run.
bool floppy_changes(const Options& options, booted::FloppyChanges& changes) {
    if (!options.coptest_exe.empty()) {
        std::string error;
        const fs::path exe = coptest_exe_to_run(options, error);
        if (exe.empty()) {
            std::cerr << "coptest: " << shown(error) << "\n";
            return false;
        }
        changes.program = exe;
    }
    // The stand-in reads the line after the program's name, without the
    // space DOS puts before it.
    changes.tail = options.command_tail.empty() ? "" : options.command_tail.substr(1);
    return true;
}

// QEMU presses keys of its keyboard: a code no key gives cannot go in.
bool qemu_can_press(const sim::KeyScript& keys) {
    std::vector<sim::Key> all = keys.typed_ahead;
    for (const sim::TimedKey& timed : keys.timed) {
        all.push_back(timed.key);
    }
    for (const sim::Key& key : all) {
        if (!qemu::qcodes_of({key.character, key.scan})) {
            std::cerr << "coptest: --keys: no key of QEMU's keyboard gives character " << std::hex
                      << int(key.character) << "h with scan code " << int(key.scan) << std::dec
                      << "h; --bochs puts any code into "
                      << "the BIOS's buffer\n";
            return false;
        }
    }
    return true;
}

// The image copied with its changes into a run folder of its own and booted
// there; nothing, said, when no folder can be made.
std::optional<booted::Result> boot_copy(const Emulator& emulator, const fs::path& program,
                                        const fs::path& mcopy, const fs::path& image,
                                        const booted::FloppyChanges& changes,
                                        const booted::Scenario& scenario) {
    std::string error;
    const fs::path folder = emulators::make_run_folder(emulator.name, error);
    if (folder.empty()) {
        std::cerr << "coptest: " << error << "\n";
        return std::nullopt;
    }
    const fs::path copy = folder / "coptest.img";
    booted::Result result;
    if (const std::optional<std::string> failed =
            booted::write_floppy_variant(image, copy, changes, mcopy.parent_path())) {
        result.error = *failed;
    } else {
        // The emulators run in real time (QEMU) or faster (Bochs); the limit
        // leaves room for the BIOS's start and the ticks the program may wait.
        result = emulator.run(program, copy, folder,
                              std::chrono::seconds(30 + scenario.tick_limit / 18), scenario);
    }
    remove_temporary_folder(folder);
    emulators::raise_pending_signal();
    return result;
}

int run_booted(const Emulator& emulator, const Options& options) {
    const fs::path program = on_path(emulator.program);
    const fs::path mcopy = on_path("mcopy");
    const fs::path image = find_beside_program("", {"coptest.img", "../share/coptest/coptest.img"});
    const std::string option = "--" + std::string(emulator.name == "QEMU" ? "qemu" : "bochs");
    if (const std::string missing = what_is_missing(emulator, program, mcopy, image);
        !missing.empty()) {
        std::cerr << "coptest: " << option << " needs what is missing here:\n" << missing;
        return 2;
    }
    booted::FloppyChanges changes;
    if (!floppy_changes(options, changes)) {
        return 2;
    }
    std::string error;
    const std::optional<sim::MachineConfig> config = machine_config(options, error);
    if (!config) {
        std::cerr << "coptest: " << shown(error) << " (see --help)\n";
        return 2;
    }
    if (emulator.name == "QEMU" && !qemu_can_press(config->keys)) {
        return 2;
    }
    booted::Scenario scenario;
    scenario.keys = config->keys;
    scenario.tick_limit =
        static_cast<uint32_t>(std::min<uint64_t>(effective_max_ticks(options, false), 65535));
    const std::optional<booted::Result> result =
        boot_copy(emulator, program, mcopy, image, changes, scenario);
    if (!result) {
        return 2;
    }
    if (!result->error.empty()) {
        std::cerr << "coptest: " << emulator.name << ": " << result->error << "\n";
        return 2;
    }
    if (result->boot_error) {
        std::cerr << "coptest: " << emulator.name
                  << ": the disk did not start COPTEST.EXE: " << shown(*result->boot_error) << "\n";
        return 2;
    }
    return print_emulator_run(emulator.name, result->run, options,
                              static_cast<uint16_t>(scenario.tick_limit));
}

}  // namespace

int run_on_qemu(const Options& options) {
    Emulator emulator{"QEMU", "qemu-system-i386", "qemu-system-x86", {}};
    emulator.run = [](const fs::path& program, const fs::path& image, const fs::path& folder,
                      std::chrono::seconds wall_limit, const booted::Scenario& scenario) {
        qemu::Bench bench;
        bench.qemu = program;
        bench.image = image;
        bench.folder = folder;
        bench.wall_limit = wall_limit;
        return qemu::run_image(bench, booted::stand_in_watch(), scenario);
    };
    return run_booted(emulator, options);
}

int run_on_bochs(const Options& options) {
    Emulator emulator{"Bochs", "bochs-bin", "bochs", {}};
    emulator.run = [](const fs::path& program, const fs::path& image, const fs::path& folder,
                      std::chrono::seconds wall_limit, const booted::Scenario& scenario) {
        bochs::Bench bench;
        bench.bochs = program;
        bench.image = image;
        bench.folder = folder;
        bench.wall_limit = wall_limit;
        return bochs::run_image(bench, booted::stand_in_watch(), scenario);
    };
    emulator.missing = [] { return bochs::missing(bochs::Bench{}); };
    return run_booted(emulator, options);
}

}  // namespace host
