// COPTEST.EXE end to end in DOSBox: the real executable on DOSBox's own BIOS,
// DOS and coprocessor, checked against the same expected screens as the
// simulated scenarios, and cell for cell against the simulated PC running the
// same scenario.
//
// DOSBox presents an AT-class PC whose ROM holds model byte FCh and no
// part-number signature, and its ROM area cannot be written from a program:
// every run here shows "UNKNOWN TYPE" and names the 8087. The model names and
// the other coprocessor kinds are checked on the simulated PC only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/expected_screens.h"
#include "tests/support/scenario.h"
#include "tools/dosbox/dosbox_runner.h"

namespace {

constexpr std::string_view DOSBOX_MODEL = "UNKNOWN TYPE";
constexpr expected::Kind DOSBOX_KIND = expected::Kind::C8087;
constexpr char PART_NUMBER_SIGNATURE[] = "  nnuummbbeerr";
constexpr char EXIT_SEQUENCE_TEXT[] = COPTEST_EXIT_SEQUENCE;

// The simulated PC that stands for DOSBox: its ROM, and the host's own
// coprocessor, as DOSBox's is a real one too.
constexpr std::string_view SIMULATED_FPU = "native";

// The ROM DOSBox presents, as the simulated PC's settings.
sim::RomSettings dosbox_rom() {
    return sim::RomSettings{0xFC, false, 0x00, false, std::nullopt};
}

sim::Screen as_sim_screen(const harness::Screen& seen) {
    sim::Screen screen;
    screen.columns = harness::SCREEN_COLUMNS;
    screen.rows = harness::SCREEN_ROWS;
    for (unsigned i = 0; i < harness::SCREEN_COLUMNS * harness::SCREEN_ROWS; ++i) {
        screen.cells.push_back({seen.cells[2 * i], seen.cells[2 * i + 1]});
    }
    screen.cursor_column = seen.cursor_column;
    screen.cursor_row = seen.cursor_row;
    screen.cursor_visible = (seen.cursor_shape & 0x2000) == 0;  // bit 5 of the start line
    return screen;
}

std::vector<std::string> rows_of(const dosbox::Snapshot& snapshot) {
    return scenario::rows_of(as_sim_screen(snapshot.screen));
}

// Where two screens differ, cell for cell (character and attribute) and in the
// cursor as the operator sees it (a hidden cursor's place is not seen), outside
// the row that names the model; empty when they are equal.
std::vector<std::string> differences(const sim::Screen& a, const sim::Screen& b) {
    std::vector<std::string> found;
    if (a.columns != b.columns || a.rows != b.rows) {
        return {"screen size"};
    }
    const bool moved = a.cursor_column != b.cursor_column || a.cursor_row != b.cursor_row;
    if (a.cursor_visible != b.cursor_visible || (a.cursor_visible && moved)) {
        found.push_back("cursor");
    }
    for (unsigned row = 0; row < a.rows; ++row) {
        for (unsigned column = 0; row != expected::MODEL_ROW && column < a.columns; ++column) {
            const sim::Cell& x = a.at(column, row);
            const sim::Cell& y = b.at(column, row);
            if (!(x == y)) {
                char cell[80];
                std::snprintf(cell, sizeof cell, "row %u column %u: %02X/%02X against %02X/%02X",
                              row, column, x.character, x.attribute, y.character, y.attribute);
                found.push_back(cell);
            }
        }
    }
    return found;
}

std::string describe(const sim::Screen& screen) {
    return screen.text() + "(cursor at column " + std::to_string(screen.cursor_column) + ", row " +
           std::to_string(screen.cursor_row) +
           (screen.cursor_visible ? ", shown)\n" : ", hidden)\n");
}

// Keys in the simulated PC's key-script notation ("F10", "T O F F Y"), all
// pressed at the child's Nth request of the given kind.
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

dosbox::Scenario scenario_of(std::string command_tail, std::vector<dosbox::ScriptedKey> keys,
                             uint16_t tick_limit) {
    dosbox::Scenario scenario;
    scenario.command_tail = std::move(command_tail);
    scenario.keys = std::move(keys);
    scenario.tick_limit = tick_limit;
    return scenario;
}

std::string spaced(std::string_view letters) {
    std::string text;
    for (char letter : letters) {
        text += text.empty() ? "" : " ";
        text += letter;
    }
    return text;
}

std::string outcome_text(const harness::Report& report) {
    switch (report.outcome) {
        case harness::CHILD_ENDED:
            return "the child ended";
        case harness::CHILD_STOPPED:
            return "the child was stopped at the tick limit";
        case harness::EXEC_FAILED:
            return "DOS could not start the child, error " + std::to_string(report.exec_error);
        case harness::SCRIPT_UNREADABLE:
            return "the harness could not read its script";
        case harness::NO_MEMORY:
            return "the harness had no memory for snapshots";
        default:
            return "outcome " + std::to_string(report.outcome);
    }
}

class DosboxRun : public ::testing::Test {
  protected:
    // Runs the scenario in DOSBox, in a folder of this test's own.
    dosbox::Run run_in_dosbox(const dosbox::Scenario& scenario) {
        dosbox::Bench bench;
        bench.dosbox = DOSBOX_PROGRAM;
        bench.program = COPTEST_EXE_PATH;
        bench.harness = HARNESS_EXE_PATH;
        bench.folder = std::filesystem::path(DOSBOX_RUNS) /
                       ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dosbox::Outcome outcome = dosbox::run_scenario(bench, scenario);
        if (!outcome.run) {
            ADD_FAILURE() << outcome.error;
            return {};
        }
        return std::move(*outcome.run);
    }

    // The child ended by itself with return code 0 and left the machine as it
    // found it: video mode and page, the timer and tick vectors, port 61h.
    static void expect_clean_end(const dosbox::Run& run) {
        const harness::Report& report = run.report;
        ASSERT_EQ(int{report.outcome}, int{harness::CHILD_ENDED})
            << outcome_text(report) << " after " << report.progress.ticks << " ticks, "
            << int{report.keys_released} << " keys pressed";
        EXPECT_EQ(int{report.termination_type}, 0);
        EXPECT_EQ(int{report.return_code}, 0);
        EXPECT_EQ(int{report.after.video_mode}, int{report.before.video_mode});
        EXPECT_EQ(int{report.after.page}, int{report.before.page});
        EXPECT_EQ(report.after.tick_vector.segment, report.before.tick_vector.segment);
        EXPECT_EQ(report.after.tick_vector.offset, report.before.tick_vector.offset);
        EXPECT_EQ(report.after.timer_vector.segment, report.before.timer_vector.segment);
        EXPECT_EQ(report.after.timer_vector.offset, report.before.timer_vector.offset);
        EXPECT_EQ(int{report.after.speaker_port} & dosbox::SPEAKER_PORT_SETTABLE_BITS,
                  int{report.before.speaker_port} & dosbox::SPEAKER_PORT_SETTABLE_BITS);
        EXPECT_EQ(int{report.keys_dropped}, 0);
        EXPECT_EQ(int{report.keys_left}, 0) << "keys pressed but never read";
        EXPECT_EQ(int{report.snapshots_lost}, 0);
    }

    static void expect_dosbox_machine(const dosbox::Run& run) {
        EXPECT_EQ(int{run.report.rom_model_byte}, 0xFC);
        EXPECT_NE(std::memcmp(run.report.rom_signature, PART_NUMBER_SIGNATURE, 14), 0);
    }

    // Each distinct screen DOSBox showed appears, in the same order, among the
    // screens the simulated PC showed for the same scenario.
    static void expect_same_screens_as_simulated(const dosbox::Run& run,
                                                 const sim::MachineConfig& config) {
        scenario::Run simulated = scenario::run(config);
        ASSERT_EQ(simulated.result.ending, sim::Ending::Exited) << simulated.result.message;
        const std::vector<sim::SeenScreen>& seen = simulated.machine->seen_screens();
        size_t next = 0;
        for (size_t i = 0; i < run.snapshots.size(); ++i) {
            const sim::Screen screen = as_sim_screen(run.snapshots[i].screen);
            size_t found = next;
            while (found < seen.size() && !differences(screen, seen[found].screen).empty()) {
                ++found;
            }
            if (found == seen.size()) {
                // The simulated screen from here on that comes closest.
                size_t closest = next;
                for (size_t j = next; j < seen.size(); ++j) {
                    if (differences(screen, seen[j].screen).size() <
                        differences(screen, seen[closest].screen).size()) {
                        closest = j;
                    }
                }
                std::string listed;
                const std::vector<std::string> cells = differences(screen, seen[closest].screen);
                for (size_t k = 0; k < cells.size() && k < 8; ++k) {
                    listed += "  " + cells[k] + "\n";
                }
                FAIL() << "DOSBox snapshot " << i << " is not among the simulated PC's screens "
                       << "from its screen " << next << " on:\n"
                       << describe(screen) << "closest, the simulated PC's screen " << closest
                       << " at tick " << seen[closest].tick << ", differs in " << cells.size()
                       << " places (DOSBox first):\n"
                       << listed << describe(seen[closest].screen);
            }
            next = found;
        }
    }

    static std::vector<const dosbox::Snapshot*> snapshots_for(const dosbox::Run& run,
                                                              harness::Reason reason) {
        std::vector<const dosbox::Snapshot*> found;
        for (const dosbox::Snapshot& snapshot : run.snapshots) {
            if (snapshot.reason == reason) {
                found.push_back(&snapshot);
            }
        }
        return found;
    }
};

TEST_F(DosboxRun, SaShowsThePassScreenAndEndsAtOnce) {
    const dosbox::Run run = run_in_dosbox(scenario_of("SA", {}, 100));
    ASSERT_NO_FATAL_FAILURE(expect_clean_end(run));
    expect_dosbox_machine(run);
    EXPECT_EQ(run.report.progress.status_requests + run.report.progress.read_requests, 0)
        << "SA asks the keyboard nothing";

    // The one screen the operator sees: as it stands when shut-down restores
    // the video mode.
    ASSERT_EQ(run.snapshots.size(), 1u);
    EXPECT_EQ(int{run.snapshots[0].reason}, int{harness::ON_MODE_SET});
    EXPECT_EQ(expected::join(rows_of(run.snapshots[0])),
              expected::join(expected::pass_screen(DOSBOX_MODEL, DOSBOX_KIND, true)));

    sim::MachineConfig config = scenario::machine("unknown", SIMULATED_FPU, "SA");
    config.rom = dosbox_rom();
    expect_same_screens_as_simulated(run, config);
}

TEST_F(DosboxRun, KeyWaitEndsOnTheScriptedKey) {
    // Status request 1 is the emptying of the keyboard; the wait polls from 2.
    const dosbox::Run run =
        run_in_dosbox(scenario_of("", keys_at(harness::ON_STATUS_REQUEST, 2, "a"), 100));
    ASSERT_NO_FATAL_FAILURE(expect_clean_end(run));
    EXPECT_EQ(int{run.report.keys_released}, 1);
    EXPECT_EQ(run.report.progress.status_requests, 2);
    EXPECT_EQ(run.report.progress.read_requests, 1);

    const auto waits = snapshots_for(run, harness::ON_KEY_WAIT);
    ASSERT_EQ(waits.size(), 1u);
    const std::string pass =
        expected::join(expected::pass_screen(DOSBOX_MODEL, DOSBOX_KIND, false));
    EXPECT_EQ(expected::join(rows_of(*waits[0])), pass);
    const auto mode_sets = snapshots_for(run, harness::ON_MODE_SET);
    ASSERT_EQ(mode_sets.size(), 1u);
    EXPECT_EQ(expected::join(rows_of(*mode_sets[0])), pass);

    sim::MachineConfig config = scenario::machine("unknown", SIMULATED_FPU, "", "@1 a");
    config.rom = dosbox_rom();
    expect_same_screens_as_simulated(run, config);
}

TEST_F(DosboxRun, KeyTypedBeforeTheWaitTextIsDiscarded) {
    // The first key arrives while the keyboard is being emptied; only the
    // second, pressed while the wait polls, may end the wait.
    std::vector<dosbox::ScriptedKey> keys = keys_at(harness::ON_STATUS_REQUEST, 1, "x");
    for (const dosbox::ScriptedKey& key : keys_at(harness::ON_STATUS_REQUEST, 4, "a")) {
        keys.push_back(key);
    }
    const dosbox::Run run = run_in_dosbox(scenario_of("", keys, 100));
    ASSERT_NO_FATAL_FAILURE(expect_clean_end(run));
    EXPECT_EQ(int{run.report.keys_released}, 2);
    EXPECT_EQ(run.report.progress.read_requests, 2);
}

// FAKEFAIL: the failure text and the blinking prompt; F10 shows the prompt
// again, F1 restarts the test, which fails again, and the exit sequence ends
// the program.
TEST_F(DosboxRun, FakeFailHaltsUntilTheExitSequence) {
    // Status request 1 empties the keyboard as the prompt starts; each blink
    // cycle then ends with one request. F10 after two cycles, F1 after one
    // more, the exit sequence after the first cycle of the restarted test.
    std::vector<dosbox::ScriptedKey> keys = keys_at(harness::ON_STATUS_REQUEST, 3, "F10");
    for (const auto& key : keys_at(harness::ON_STATUS_REQUEST, 5, "F1")) {
        keys.push_back(key);
    }
    for (const auto& key : keys_at(harness::ON_STATUS_REQUEST, 7, spaced(EXIT_SEQUENCE_TEXT))) {
        keys.push_back(key);
    }
    const dosbox::Run run = run_in_dosbox(scenario_of("FAKEFAIL", keys, 200));
    ASSERT_NO_FATAL_FAILURE(expect_clean_end(run));
    EXPECT_EQ(int{run.report.keys_released}, 7);
    EXPECT_EQ(run.report.progress.window_clears, 2) << "one clear for each run of the test";

    // Every screen is the failure screen, every row marked P, with the prompt
    // line blank or showing one of its two messages.
    const std::vector<expected::ResultRow> rows = expected::sound_rows();
    const std::string failure_message = expected::prompt_failure_line();
    const std::string choice_message = expected::prompt_choice_line();
    struct Message {
        std::string line;
        uint16_t read_requests;
        uint16_t window_clears;
    };
    std::vector<Message> messages;
    for (const dosbox::Snapshot& snapshot : run.snapshots) {
        const std::vector<std::string> seen = rows_of(snapshot);
        const std::string& prompt = seen[expected::PROMPT_ROW];
        ASSERT_TRUE(prompt.empty() || prompt == failure_message || prompt == choice_message)
            << expected::join(seen);
        EXPECT_EQ(expected::join(seen), expected::join(expected::failure_screen(
                                            DOSBOX_MODEL, DOSBOX_KIND, rows, prompt)));
        if (!prompt.empty()) {
            messages.push_back(
                {prompt, snapshot.progress.read_requests, snapshot.progress.window_clears});
        }
    }
    // The messages alternate from the failure message on; F10 (the first key
    // read) starts the prompt over from it; F1 starts a new run of the test,
    // whose prompt starts from it again.
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].line, failure_message);
    EXPECT_EQ(messages[1].line, choice_message);
    EXPECT_EQ(messages[0].read_requests + messages[1].read_requests, 0);
    EXPECT_EQ(messages[2].line, failure_message);
    EXPECT_EQ(messages[2].read_requests, 1);
    EXPECT_EQ(messages[2].window_clears, 1);
    EXPECT_EQ(messages[3].line, failure_message);
    EXPECT_EQ(messages[3].window_clears, 2);

    // The prompt line is blank when shut-down restores the mode.
    const auto mode_sets = snapshots_for(run, harness::ON_MODE_SET);
    ASSERT_EQ(mode_sets.size(), 1u);
    EXPECT_EQ(rows_of(*mode_sets[0])[expected::PROMPT_ROW], "");

    // The simulated PC, with the same keys at ticks inside the same blink
    // cycles (twenty ticks each).
    sim::MachineConfig config = scenario::machine(
        "unknown", SIMULATED_FPU, "FAKEFAIL", "@30 F10 @50 F1 @70 " + spaced(EXIT_SEQUENCE_TEXT));
    config.rom = dosbox_rom();
    expect_same_screens_as_simulated(run, config);
}

// The bench itself: a child that waits for a key no script gives is stopped
// at the tick limit, and the machine is put back for DOSBox to go on.
TEST_F(DosboxRun, ChildWaitingForeverIsStoppedAtTheTickLimit) {
    const dosbox::Run run = run_in_dosbox(scenario_of("", {}, 20));
    EXPECT_EQ(int{run.report.outcome}, int{harness::CHILD_STOPPED}) << outcome_text(run.report);
    EXPECT_GE(run.report.progress.ticks, 20);
    EXPECT_GT(run.report.progress.status_requests, 1) << "the pass path's wait polls";
}

}  // namespace
