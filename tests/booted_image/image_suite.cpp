/*
 * Boots a floppy image once for each case of a suite and keeps the outcomes in static members,
 * from which the suite's tests then read. launch must run first, from SetUpTestSuite: it writes
 * one changed image per case, hands it to run_case and stores the results in case order, so
 * results_[i] belongs to cases_[i]. checked_run looks a result up by name through result_of and
 * holds its screens against a simulated PC set up with the ROM data the emulator reported. A run
 * that breaks down is kept as a result with an error text and fails the tests that ask for it.
 */
#include "tests/booted_image/image_suite.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include "emulators/bochs/bochs_runner.h"
#include "emulators/booted/stand_in_screens.h"
#include "emulators/dosbox/dosbox_screen.h"
#include "emulators/process/headless_process.h"
#include "emulators/qemu/qemu_runner.h"
#include "tests/support/emulator_screens.h"
#include "tests/support/expected_screens.h"
#include "tests/support/scenario.h"

namespace image_suite {

namespace fs = std::filesystem;

Emulator Launched::emulator_ = Emulator::Qemu486;
std::vector<Case> Launched::cases_;
std::vector<booted::Result> Launched::results_;

namespace {

// The part-number signature of the family's ROMs, as the program looks for it.
constexpr char FAMILY_SIGNATURE[] = "  nnuummbbeerr";

// Named after the running suite, so suites that launch the same cases keep their images apart.
// GoogleTest has a current suite only while one is running, so this can't be called before that.
fs::path suite_folder() {
    return fs::path(IMAGE_RUNS) / ::testing::UnitTest::GetInstance()->current_test_suite()->name();
}

booted::Result run_case(Emulator emulator, const Case& c, const fs::path& image) {
    std::string error;
    const fs::path folder = emulators::make_run_folder("image", error);
    if (folder.empty()) {
        booted::Result failed;
        failed.error = error;
        return failed;
    }
    const booted::Watch watch = c.watch ? *c.watch : booted::stand_in_watch();
    booted::Scenario scenario;
    const std::optional<sim::KeyScript> keys = sim::parse_key_script(c.keys, error);
    // A script that doesn't parse is recorded as a failure here, and the case still runs, with no
    // keys pressed.
    EXPECT_TRUE(keys) << c.name << ": " << error;
    scenario.keys = keys.value_or(sim::KeyScript{});
    scenario.tick_limit = c.tick_limit;
    scenario.stop_at_key_wait_in_vain = c.stop_at_key_wait_in_vain;
    booted::Result result;
    const fs::path drive_a = c.dos_disk ? fs::path(*c.dos_disk) : image;
    const std::optional<fs::path> drive_b =
        c.dos_disk ? std::optional<fs::path>(image) : std::nullopt;
    if (emulator == Emulator::Bochs) {
        bochs::Bench bench;
        bench.image = drive_a;
        bench.drive_b = drive_b;
        bench.folder = folder;
        result = bochs::run_image(bench, watch, scenario);
    } else {
        qemu::Bench bench;
        bench.image = drive_a;
        bench.drive_b = drive_b;
        bench.cpu = emulator == Emulator::Qemu486 ? qemu::Cpu::I486 : qemu::Cpu::Pentium;
        bench.folder = folder;
        result = qemu::run_image(bench, watch, scenario);
    }
    // The error_code overload keeps a folder that can't be removed from throwing and losing a
    // finished result.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return result;
}

}  // namespace

std::string name_of(Emulator emulator) {
    switch (emulator) {
        case Emulator::Qemu486:
            return "QEMU 486";
        case Emulator::QemuPentium:
            return "QEMU pentium";
        case Emulator::Bochs:
            break;
    }
    return "Bochs";
}

std::string exit_sequence_keys() {
    std::string keys;
    for (const char letter : std::string(COPTEST_EXIT_SEQUENCE)) {
        keys += (keys.empty() ? "" : " ") + std::string(1, letter);
    }
    return keys;
}

std::string cut_program(size_t bytes) {
    std::ifstream in(COPTEST_EXE_PATH, std::ios::binary);
    std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // resize would pad a program shorter than `bytes` with zeros; the minimum leaves it as it is.
    program.resize(std::min(program.size(), bytes));
    fs::create_directories(IMAGE_RUNS);
    const fs::path cut = fs::path(IMAGE_RUNS) / ("COPTEST-" + std::to_string(bytes) + ".EXE");
    // The unnamed stream closes at the end of this statement, so the file is complete before its
    // path is handed out.
    std::ofstream(cut, std::ios::binary) << program;
    return cut.string();
}

void Launched::launch(Emulator emulator, std::vector<Case> cases) {
    emulator_ = emulator;
    cases_ = std::move(cases);
    results_.clear();
    const fs::path folder = suite_folder();
    fs::create_directories(folder);
    for (size_t i = 0; i < cases_.size(); ++i) {
        const fs::path copy = folder / ("case-" + std::to_string(i) + ".img");
        const std::optional<std::string> failed =
            booted::write_floppy_variant(COPTEST_IMAGE, copy, cases_[i].changes);
        if (failed) {
            booted::Result result;
            result.error = "cannot make the disk: " + *failed;
            // A failed disk still takes its place: if case 1 of three fails here, case 2 is still
            // found at results_[2].
            results_.push_back(result);
            continue;
        }
        results_.push_back(run_case(emulator, cases_[i], copy));
    }
}

void Launched::TearDownTestSuite() {
    cases_.clear();
    results_.clear();
}

// Null means a failure has already been recorded, either for an unknown name or for a run with an
// error. The pointer leads into results_ and is good only until the next launch or
// TearDownTestSuite.
const booted::Result* Launched::result_of(std::string_view name) {
    for (size_t i = 0; i < cases_.size(); ++i) {
        if (cases_[i].name == name) {
            const booted::Result& result = results_[i];
            EXPECT_EQ(result.error, "") << name_of(emulator_) << ", case " << name;
            return result.error.empty() ? &result : nullptr;
        }
    }
    ADD_FAILURE() << "no case " << name;
    return nullptr;
}

void Launched::expect_same_screens_as_simulated(const booted::Result& result, std::string_view tail,
                                                std::string_view keys) {
    sim::MachineConfig config = scenario::machine("unknown", "native", tail, keys);
    const harness::Report& report = result.run.report;
    config.rom.model_byte = report.rom_model_byte;
    config.rom.model_code = report.rom_model_code;
    config.rom.signature_matches =
        std::memcmp(report.rom_signature, FAMILY_SIGNATURE, sizeof report.rom_signature) == 0;
    config.rom.pattern_memory = false;
    std::vector<sim::Screen> screens;
    for (const dosbox::Snapshot& snapshot : result.run.snapshots) {
        screens.push_back(dosbox::as_sim_screen(snapshot.screen));
    }
    emulator_screens::expect_among_simulated(screens, config, name_of(emulator_));
}

const booted::Result* Launched::checked_run(std::string_view name) {
    const booted::Result* result = result_of(name);
    if (result == nullptr) {
        return nullptr;
    }
    EXPECT_EQ(result->run.report.outcome, harness::CHILD_ENDED) << name;
    EXPECT_EQ(result->run.report.return_code, 0) << name;
    for (const Case& c : cases_) {
        if (c.name == name) {
            // A case with no tail of its own is simulated with an empty one.
            expect_same_screens_as_simulated(*result, c.changes.tail.value_or(""), c.keys);
        }
    }
    return result;
}

std::vector<std::string> Launched::prompt_lines(const booted::Result& result) {
    std::vector<std::string> lines;
    for (const dosbox::Snapshot& snapshot : result.run.snapshots) {
        std::string line = booted::rows_of(snapshot.screen)[expected::PROMPT_ROW];
        const size_t start = line.find_first_not_of(' ');
        // A blank row gives npos, which substr would answer with an exception.
        line = start == std::string::npos ? "" : line.substr(start);
        // Blank rows are passed over before the comparison, so a prompt that blinks off and on
        // again counts once, while A, B, A gives three lines.
        if (!line.empty() && (lines.empty() || lines.back() != line)) {
            lines.push_back(line);
        }
    }
    return lines;
}

}  // namespace image_suite
