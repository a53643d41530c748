#include "tests/mame/mame_suite.h"

#include <filesystem>

#include "emulators/dosbox/dosbox_screen.h"
#include "emulators/mame/character_roms.h"
#include "tests/mame/mame_picture.h"
#include "tests/support/claimed_folder.h"
#include "tests/support/emulator_screens.h"

namespace mame_suite {

namespace {

constexpr uint16_t INITIALISED_CONTROL_WORD = 0x037F;
constexpr uint16_t ALL_REGISTERS_EMPTY = 0xFFFF;

}  // namespace

double ticks_per_second(mame::Machine machine) {
    // The timer chip's input clock over the BIOS's divisor of 65536.
    return (machine == mame::Machine::WithCoprocessor ? 2386360.0 : 1193182.0) / 65536.0;
}

mame::Files files() {
    return {MAME_PROGRAM, COPTEST_EXE_PATH, MAME_RIG};
}

uint8_t start_mode(mame::Machine machine) {
    return machine == mame::Machine::WithCoprocessor ? 7 : 3;
}

sim::MachineConfig simulated(mame::Machine machine, std::string_view tail, std::string_view keys) {
    sim::MachineConfig config = scenario::machine(
        "unknown", machine == mame::Machine::WithCoprocessor ? "native" : "absent", tail, keys);
    config.start_video_mode = start_mode(machine);
    return config;
}

dosbox::Scenario scenario_of(mame::Machine machine, std::string command_tail,
                             std::vector<dosbox::ScriptedKey> keys, uint16_t tick_limit) {
    dosbox::Scenario scenario =
        dosbox_suite::scenario_of(std::move(command_tail), std::move(keys), tick_limit);
    scenario.start_video_mode = start_mode(machine);
    return scenario;
}

// ------------------------------------------------------------ Launched

mame::Machine Launched::machine_ = mame::Machine::WithCoprocessor;
std::vector<dosbox_suite::Case> Launched::cases_;
mame::Launch Launched::launched_;

void Launched::launch(const std::string& suite, mame::Machine machine,
                      std::vector<dosbox_suite::Case> cases,
                      const std::vector<std::string_view>& pictured) {
    machine_ = machine;
    cases_ = std::move(cases);
    std::vector<dosbox::Scenario> scenarios;
    for (const dosbox_suite::Case& c : cases_) {
        scenarios.push_back(c.scenario);
    }
    mame::Bench bench;
    for (std::string_view name : pictured) {
        bench.pictured.push_back(static_cast<size_t>(&case_of(name) - cases_.data()));
    }
    bench.files = files();
    bench.machine = machine;
    bench.folder = std::filesystem::path(MAME_RUNS) / suite;
    const test_support::ClaimedFolder claimed(bench.folder);
    launched_ = mame::run_scenarios(bench, scenarios);
}

void Launched::TearDownTestSuite() {
    cases_.clear();
    launched_ = {};
}

const dosbox_suite::Case& Launched::case_of(std::string_view name) {
    for (const dosbox_suite::Case& c : cases_) {
        if (c.name == name) {
            return c;
        }
    }
    throw std::invalid_argument("no case " + std::string(name));
}

const mame::Child* Launched::child_of(std::string_view name) {
    const dosbox_suite::Case& wanted = case_of(name);
    const size_t index = static_cast<size_t>(&wanted - cases_.data());
    if (index >= launched_.children.size()) {
        ADD_FAILURE() << "the launch ended before case " << name << ": " << launched_.error;
        return nullptr;
    }
    return &launched_.children[index];
}

const dosbox::Run* Launched::run_of(std::string_view name) {
    const mame::Child* child = child_of(name);
    return child ? &child->run : nullptr;
}

void Launched::expect_clean_end(const mame::Child& child, const dosbox::Scenario& scenario) {
    const harness::Report& report = child.run.report;
    ASSERT_EQ(int{report.outcome}, int{harness::CHILD_ENDED})
        << dosbox_suite::outcome_text(report) << " after " << report.progress.ticks << " ticks, "
        << int{report.keys_released} << " keys pressed";
    EXPECT_EQ(int{report.return_code}, 0);
    ASSERT_FALSE(child.dos_calls.empty());
    EXPECT_EQ(child.dos_calls.back().interrupt, 0x21);
    EXPECT_EQ(child.dos_calls.back().ax >> 8, 0x4C) << "the program leaves through DOS";
    for (const mame::DosCall& call : child.dos_calls) {
        const unsigned function = call.ax >> 8;
        EXPECT_TRUE(
            call.interrupt == 0x29 ||
            (call.interrupt == 0x21 && (function == 0x06 || function == 0x07 || function == 0x0B ||
                                        function == 0x4C || function == 0x51)))
            << "int " << std::hex << int{call.interrupt} << "h AX " << call.ax;
    }

    EXPECT_EQ(int{report.before.video_mode}, int{scenario.start_video_mode}) << "set by the loader";
    EXPECT_EQ(int{report.after.video_mode}, report.before.video_mode & 0x7F) << "video mode";
    EXPECT_EQ(int{report.after.page}, int{report.before.page}) << "display page";
    EXPECT_EQ(report.after.characters_shown, 0) << "the screen is cleared at the end";
    for (unsigned vector : dosbox::changed_vectors(report)) {
        ADD_FAILURE() << "interrupt vector " << std::hex << vector << "h changed";
    }
    EXPECT_EQ(int{report.after.speaker_port} & dosbox::SPEAKER_PORT_SETTABLE_BITS,
              int{report.before.speaker_port} & dosbox::SPEAKER_PORT_SETTABLE_BITS);
    if (machine_ == mame::Machine::WithCoprocessor) {
        EXPECT_EQ(report.before.coprocessor.control_word, INITIALISED_CONTROL_WORD) << "the loader";
        EXPECT_EQ(report.before.coprocessor.tag_word, ALL_REGISTERS_EMPTY) << "the loader";
        // The state after is not checked here: the program puts back what
        // FNSAVE stored at its start, and MAME 0.251's 8087 stores no usable
        // FNSAVE image (the loader reads its state through FNSTENV for that
        // reason). DOSBox checks the restore.
    } else {
        // Nothing answers FNSAVE: the loader's fill stays.
        EXPECT_EQ(report.after.coprocessor.control_word, 0xFFFF);
    }
    EXPECT_EQ(int{report.keys_dropped}, 0);
    EXPECT_EQ(int{report.keys_left}, 0) << "keys pressed but never read";
    EXPECT_EQ(int{report.snapshots_lost}, 0);
    EXPECT_EQ(child.times.snapshots.size(), child.run.snapshots.size());
    EXPECT_LT(child.times.entry, child.times.end);

    // Every call the loader rang for came back through it, and the time
    // inside the services is a part of the run: the hooks' share of a call,
    // a few dozen cycles, came out of the calibration.
    const mame::Times& times = child.times;
    EXPECT_EQ(times.unbalanced, 0u) << "calls and returns the script could not pair";
    unsigned video_calls = 0;
    for (const mame::ServiceTime& service : times.services) {
        if (service.service == mame::Service::Video) {
            video_calls += service.calls + service.nested;
        }
        EXPECT_GE(service.seconds, 0) << "int " << std::hex << int{service.interrupt} << "h AH "
                                      << int{service.function} << "h";
    }
    EXPECT_EQ(video_calls, times.video_calls);
    EXPECT_GT(times.inside.video, 0);
    EXPECT_GT(times.inside.timer, 0);
    EXPECT_LT(times.inside.video + times.inside.keyboard + times.inside.dos + times.inside.timer +
                  times.inside.hooks,
              times.end - times.entry);
    EXPECT_GT(launched_.hook_window, 5e-6);
    EXPECT_LT(launched_.hook_window, 50e-6);
}

void Launched::expect_picture_of(std::string_view name, const std::string& text,
                                 unsigned glyph_height) {
    const mame::Child* child = child_of(name);
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->picture) << "MAME took no picture of " << name;
    const mame::Picture& picture = *child->picture;
    EXPECT_EQ(expected::join(scenario::rows_of(dosbox::as_sim_screen(picture.screen))), text);
    std::string error;
    const std::optional<mame_picture::Image> image = mame_picture::read_png(picture.png, error);
    ASSERT_TRUE(image) << error;
    const std::optional<host::FontChain> font = mame::load_rom_font(glyph_height, error);
    ASSERT_TRUE(font) << error;
    const std::vector<std::string> unlike =
        mame_picture::cells_unlike_font(*image, picture.screen, *font);
    EXPECT_TRUE(unlike.empty()) << unlike.size() << " cells of " << picture.png.string()
                                << " unlike the font, the first: " << unlike.front();
}

const dosbox::Run* Launched::checked_run(std::string_view name) {
    const mame::Child* child = child_of(name);
    if (!child) {
        return nullptr;
    }
    const dosbox_suite::Case& c = case_of(name);
    expect_clean_end(*child, c.scenario);
    std::vector<sim::Screen> screens;
    for (const dosbox::Snapshot& snapshot : child->run.snapshots) {
        screens.push_back(dosbox::as_sim_screen(snapshot.screen));
    }
    emulator_screens::expect_among_simulated(screens, c.simulated,
                                             "MAME " + mame::driver(machine_));
    return &child->run;
}

std::vector<sim::Screen> screens_showing(const std::vector<harness::Screen>& screens,
                                         const std::vector<std::string>& rows) {
    const std::string text = expected::join(rows);
    std::vector<sim::Screen> shown;
    for (const harness::Screen& screen : screens) {
        const sim::Screen seen = dosbox::as_sim_screen(screen);
        if (expected::join(scenario::rows_of(seen)) == text) {
            shown.push_back(seen);
        }
    }
    return shown;
}

void expect_absent_sa_under_dos(const mame::DosRun& run, const std::string& what) {
    ASSERT_TRUE(run.error.empty()) << run.error;
    ASSERT_EQ(run.return_code, std::optional<int>(0));
    const std::vector<sim::Screen> shown =
        screens_showing(run.screens, expected::absent_screen(MODEL, KIND, true));
    ASSERT_FALSE(shown.empty()) << "the absent screen never showed; the last screen:\n"
                                << mame::screen_text(run.screens.back());
    // The cursor and attributes too, against the simulated run's screens.
    emulator_screens::expect_among_simulated(
        {shown.back()}, simulated(mame::Machine::WithoutCoprocessor, "SA"), what);
}

}  // namespace mame_suite
