#include "tests/dosbox/dosbox_suite.h"
#include "emulators/dosbox/dosbox_screen.h"
#include "tests/support/claimed_folder.h"
#include "tests/support/emulator_screens.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace dosbox_suite {

namespace {

constexpr char PART_NUMBER_SIGNATURE[] = "  nnuummbbeerr";

// DOS's EXEC points int 22h, the terminate address, at the instruction after
// the parent's EXEC call and keeps that in the child's PSP; when the child
// ends, DOS restores int 22h, 23h and 24h from the PSP. Int 22h thus holds the
// harness's own return point afterwards, whatever it held before.
constexpr unsigned TERMINATE_ADDRESS_VECTOR = 0x22;

constexpr uint16_t INITIALISED_CONTROL_WORD = 0x037F;
constexpr uint16_t ALL_REGISTERS_EMPTY = 0xFFFF;

// The ROM DOSBox presents, as the simulated PC's settings.
sim::RomSettings dosbox_rom() {
    return sim::RomSettings{0xFC, false, 0x00, false, std::nullopt};
}

std::string hex(unsigned value, int digits) {
    char text[8];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

std::string vector_text(const harness::Vector& vector) {
    return hex(vector.segment, 4) + ":" + hex(vector.offset, 4);
}

}  // namespace

std::string exit_sequence() {
    return COPTEST_EXIT_SEQUENCE;
}

std::string exit_sequence_keys() {
    std::string text;
    for (char letter : exit_sequence()) {
        text += text.empty() ? "" : " ";
        text += letter;
    }
    return text;
}

std::vector<dosbox::ScriptedKey> keys_at(harness::Trigger trigger, uint16_t request,
                                         std::string_view names) {
    std::string error;
    const std::optional<sim::KeyScript> script = sim::parse_key_script(names, error);
    EXPECT_TRUE(script) << error;
    std::vector<dosbox::ScriptedKey> keys;
    for (const sim::Key& key : script ? script->typed_ahead : std::vector<sim::Key>{}) {
        keys.push_back({{key.character, key.scan}, trigger, request});
    }
    return keys;
}

dosbox::ScriptedKey extended_key_at(harness::Trigger trigger, uint16_t request, uint8_t scan) {
    return {{0x00, scan}, trigger, request};
}

std::vector<dosbox::ScriptedKey> joined(
    std::initializer_list<std::vector<dosbox::ScriptedKey>> parts) {
    std::vector<dosbox::ScriptedKey> keys;
    for (const std::vector<dosbox::ScriptedKey>& part : parts) {
        keys.insert(keys.end(), part.begin(), part.end());
    }
    return keys;
}

sim::MachineConfig simulated(std::string_view tail, std::string_view keys) {
    sim::MachineConfig config = scenario::machine("unknown", "native", tail, keys);
    config.rom = dosbox_rom();
    return config;
}

dosbox::Scenario scenario_of(std::string command_tail, std::vector<dosbox::ScriptedKey> keys,
                             uint16_t tick_limit) {
    dosbox::Scenario scenario;
    scenario.command_tail = std::move(command_tail);
    scenario.keys = std::move(keys);
    scenario.tick_limit = tick_limit;
    return scenario;
}

std::vector<std::string> rows_of(const dosbox::Snapshot& snapshot) {
    return scenario::rows_of(dosbox::as_sim_screen(snapshot.screen));
}

std::string final_screen(const dosbox::Run& run) {
    for (auto snapshot = run.snapshots.rbegin(); snapshot != run.snapshots.rend(); ++snapshot) {
        if (snapshot->reason == harness::ON_MODE_SET) {
            return expected::join(rows_of(*snapshot));
        }
    }
    return "(no screen before a mode set)\n";
}

std::string outcome_text(const harness::Report& report) {
    switch (report.outcome) {
        case harness::CHILD_ENDED:
            return "the child ended";
        case harness::CHILD_STOPPED:
            return "the child was stopped at the tick limit";
        case harness::EXEC_FAILED:
            return "DOS could not start the child, error " + std::to_string(report.exec_error);
        default:
            return "outcome " + std::to_string(report.outcome);
    }
}

// ------------------------------------------------------------ Launched

std::vector<Case> Launched::cases_;
dosbox::Launch Launched::launched_;

void Launched::launch(const std::string& suite, std::vector<Case> cases) {
    cases_ = std::move(cases);
    std::vector<dosbox::Scenario> scenarios;
    for (const Case& c : cases_) {
        scenarios.push_back(c.scenario);
    }
    dosbox::Bench bench;
    bench.dosbox = DOSBOX_PROGRAM;
    bench.program = COPTEST_EXE_PATH;
    bench.harness = HARNESS_EXE_PATH;
    bench.folder = std::filesystem::path(DOSBOX_RUNS) / suite;
    bench.timer_speedup = dosbox::FAST_TIMER_SPEEDUP;
    const test_support::ClaimedFolder claimed(bench.folder);
    launched_ = dosbox::run_scenarios(bench, scenarios);
}

void Launched::TearDownTestSuite() {
    cases_.clear();
    launched_ = {};
}

const Case& Launched::case_of(std::string_view name) {
    for (const Case& c : cases_) {
        if (c.name == name) {
            return c;
        }
    }
    throw std::invalid_argument("no case " + std::string(name));
}

const dosbox::Run* Launched::run_of(std::string_view name) {
    const Case& wanted = case_of(name);
    const size_t index = static_cast<size_t>(&wanted - cases_.data());
    if (index >= launched_.runs.size()) {
        ADD_FAILURE() << "the launch ended before case " << name << ": " << launched_.error;
        return nullptr;
    }
    return &launched_.runs[index];
}

void Launched::expect_clean_end(const dosbox::Run& run, const dosbox::Scenario& scenario) {
    const harness::Report& report = run.report;
    ASSERT_EQ(int{report.outcome}, int{harness::CHILD_ENDED})
        << outcome_text(report) << " after " << report.progress.ticks << " ticks, "
        << int{report.keys_released} << " keys pressed";
    EXPECT_EQ(int{report.termination_type}, 0);
    EXPECT_EQ(int{report.return_code}, 0);

    EXPECT_EQ(int{report.before.video_mode}, int{scenario.start_video_mode}) << "set by the bench";
    EXPECT_EQ(int{report.before.page}, int{scenario.start_video_page}) << "set by the bench";
    // The last mode set, the console clear's, drops bit 7 (keep video memory)
    // of a mode found at start, so that the report does not stay behind.
    EXPECT_EQ(int{report.after.video_mode}, report.before.video_mode & 0x7F) << "video mode";
    EXPECT_EQ(int{report.after.page}, int{report.before.page}) << "display page";
    EXPECT_EQ(report.after.characters_shown, 0) << "the screen is cleared at the end";

    for (unsigned vector : dosbox::changed_vectors(report)) {
        if (vector != TERMINATE_ADDRESS_VECTOR) {
            ADD_FAILURE() << "interrupt vector " << hex(vector, 2) << "h was "
                          << vector_text(report.before.vectors[vector]) << " and is "
                          << vector_text(report.after.vectors[vector]);
        }
    }
    EXPECT_EQ(int{report.after.speaker_port} & dosbox::SPEAKER_PORT_SETTABLE_BITS,
              int{report.before.speaker_port} & dosbox::SPEAKER_PORT_SETTABLE_BITS);

    EXPECT_EQ(report.before.coprocessor.control_word, INITIALISED_CONTROL_WORD) << "the bench";
    EXPECT_EQ(report.after.coprocessor.control_word, INITIALISED_CONTROL_WORD);
    EXPECT_EQ(report.after.coprocessor.tag_word, ALL_REGISTERS_EMPTY);

    EXPECT_EQ(int{report.keys_dropped}, 0);
    EXPECT_EQ(int{report.keys_left}, 0) << "keys pressed but never read";
    EXPECT_EQ(int{report.snapshots_lost}, 0);
    EXPECT_EQ(int{report.rom_model_byte}, 0xFC);
    EXPECT_NE(std::memcmp(report.rom_signature, PART_NUMBER_SIGNATURE, 14), 0);
}

void Launched::expect_same_screens_as_simulated(const dosbox::Run& run,
                                                const sim::MachineConfig& config) {
    std::vector<sim::Screen> screens;
    for (const dosbox::Snapshot& snapshot : run.snapshots) {
        screens.push_back(dosbox::as_sim_screen(snapshot.screen));
    }
    emulator_screens::expect_among_simulated(screens, config, "DOSBox");
}

const dosbox::Run* Launched::checked_run(std::string_view name) {
    const dosbox::Run* run = run_of(name);
    if (run) {
        const Case& c = case_of(name);
        expect_clean_end(*run, c.scenario);
        expect_same_screens_as_simulated(*run, c.simulated);
    }
    return run;
}

std::vector<const dosbox::Snapshot*> Launched::snapshots_for(const dosbox::Run& run,
                                                             harness::Reason reason) {
    std::vector<const dosbox::Snapshot*> found;
    for (const dosbox::Snapshot& snapshot : run.snapshots) {
        if (snapshot.reason == reason) {
            found.push_back(&snapshot);
        }
    }
    return found;
}

std::vector<Launched::Message> Launched::prompt_messages(const dosbox::Run& run) {
    std::vector<Message> messages;
    for (const dosbox::Snapshot& snapshot : run.snapshots) {
        const std::string line = rows_of(snapshot)[expected::PROMPT_ROW];
        if (!line.empty()) {
            messages.push_back({line, snapshot.progress});
        }
    }
    return messages;
}

}  // namespace dosbox_suite
