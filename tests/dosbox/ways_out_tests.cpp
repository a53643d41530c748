// Every way out of COPTEST.EXE in DOSBox, each with the machine checked after
// it: the pass without and with the key wait, the exit sequence at the halt
// prompt, after F10 and after restarts with F1; and the bench's own guard, a
// child that never ends.
//
// Keys are pressed at the child's keyboard requests. On the failure path
// status request 1 is the prompt's emptying of the keyboard, and each blink
// cycle then ends with one status request while no key waits; the simulated
// run gets the same keys at ticks inside the same cycles (twenty ticks each).
#include "tests/dosbox/emulator_scenarios.h"

namespace {

using dosbox_suite::DOSBOX_KIND;
using dosbox_suite::DOSBOX_MODEL;
using dosbox_suite::exit_sequence_keys;
using dosbox_suite::final_screen;
using dosbox_suite::joined;
using dosbox_suite::keys_at;
using dosbox_suite::rows_of;
using dosbox_suite::scenario_of;
using dosbox_suite::simulated;
using harness::ON_STATUS_REQUEST;

constexpr int RESTARTS = 20;

std::vector<dosbox_suite::Case> cases() {
    const emulator_scenarios::RestartKeys restarts =
        emulator_scenarios::restarts_then_exit(RESTARTS);

    return {
        {"sa", scenario_of("SA", {}), simulated("SA")},
        // Status request 1 is the emptying of the keyboard; the wait polls from 2.
        {"key wait", scenario_of("", keys_at(ON_STATUS_REQUEST, 2, "a")), simulated("", "@1 a")},
        {"exit sequence",
         scenario_of("FAKEFAIL", keys_at(ON_STATUS_REQUEST, 2, exit_sequence_keys())),
         simulated("FAKEFAIL", "@10 " + exit_sequence_keys())},
        // F10 after the second cycle, then after the first cycle of each prompt
        // shown again.
        {"monitor three times",
         scenario_of("FAKEFAIL", joined({keys_at(ON_STATUS_REQUEST, 3, "F10"),
                                         keys_at(ON_STATUS_REQUEST, 5, "F10"),
                                         keys_at(ON_STATUS_REQUEST, 7, "F10"),
                                         keys_at(ON_STATUS_REQUEST, 9, exit_sequence_keys())})),
         simulated("FAKEFAIL", "@30 F10 @50 F10 @70 F10 @90 " + exit_sequence_keys())},
        // F10 after two cycles, F1 after one more, the exit sequence after the
        // first cycle of the restarted test.
        {"monitor then restart",
         scenario_of("FAKEFAIL", joined({keys_at(ON_STATUS_REQUEST, 3, "F10"),
                                         keys_at(ON_STATUS_REQUEST, 5, "F1"),
                                         keys_at(ON_STATUS_REQUEST, 7, exit_sequence_keys())})),
         simulated("FAKEFAIL", "@30 F10 @50 F1 @70 " + exit_sequence_keys())},
        {"never ends", scenario_of("", {}, 20), simulated("", "@30 a")},
        {"twenty restarts", scenario_of("FAKEFAIL", restarts.emulator, 1000),
         simulated("FAKEFAIL", restarts.simulated)},
    };
}

class WaysOut : public dosbox_suite::Launched {
  protected:
    static void SetUpTestSuite() { launch("WaysOut", cases()); }
};

TEST_F(WaysOut, SaShowsThePassScreenAndEndsAtOnce) {
    const dosbox::Run* run = checked_run("sa");
    ASSERT_TRUE(run);
    EXPECT_EQ(run->report.progress.status_requests + run->report.progress.read_requests, 0)
        << "SA asks the keyboard nothing";
    // The one screen the operator sees: as it stands when shut-down restores
    // the video mode.
    ASSERT_EQ(run->snapshots.size(), 1u);
    EXPECT_EQ(final_screen(*run),
              expected::join(expected::pass_screen(DOSBOX_MODEL, DOSBOX_KIND, true)));
}

TEST_F(WaysOut, KeyWaitEndsOnTheScriptedKey) {
    const dosbox::Run* run = checked_run("key wait");
    ASSERT_TRUE(run);
    EXPECT_EQ(int{run->report.keys_released}, 1);
    EXPECT_EQ(run->report.progress.status_requests, 2);
    EXPECT_EQ(run->report.progress.read_requests, 1);

    const std::string pass =
        expected::join(expected::pass_screen(DOSBOX_MODEL, DOSBOX_KIND, false));
    const auto waits = snapshots_for(*run, harness::ON_KEY_WAIT);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(expected::join(rows_of(*waits[0])), pass);
    EXPECT_EQ(final_screen(*run), pass);
}

// The failure text with every row marked P, the blinking prompt under it, and
// the prompt line blank when shut-down restores the mode.
TEST_F(WaysOut, ExitSequenceLeavesTheHaltPrompt) {
    const dosbox::Run* run = checked_run("exit sequence");
    ASSERT_TRUE(run);
    EXPECT_EQ(run->report.progress.window_clears, 1);
    const std::vector<expected::ResultRow> rows = expected::sound_rows();
    for (const dosbox::Snapshot& snapshot : run->snapshots) {
        const std::string prompt = rows_of(snapshot)[expected::PROMPT_ROW];
        EXPECT_EQ(expected::join(rows_of(snapshot)), expected::join(expected::failure_screen(
                                                         DOSBOX_MODEL, DOSBOX_KIND, rows, prompt)));
    }
    const auto messages = prompt_messages(*run);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].line, expected::prompt_failure_line());
    EXPECT_EQ(final_screen(*run),
              expected::join(expected::failure_screen(DOSBOX_MODEL, DOSBOX_KIND, rows)));
}

// F10 shows the prompt again at once, from its first message, on the same
// run of the test.
TEST_F(WaysOut, MonitorShowsThePromptAgain) {
    const dosbox::Run* run = checked_run("monitor three times");
    ASSERT_TRUE(run);
    EXPECT_EQ(int{run->report.keys_released}, 3 + 5);
    EXPECT_EQ(run->report.progress.window_clears, 1);
    const auto messages = prompt_messages(*run);
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0].line, expected::prompt_failure_line());
    EXPECT_EQ(messages[1].line, expected::prompt_choice_line());
    for (size_t shown = 2; shown < messages.size(); ++shown) {
        EXPECT_EQ(messages[shown].line, expected::prompt_failure_line()) << shown;
        // Each after one more F10 (two reads: 00h, then the scan code).
        EXPECT_EQ(messages[shown].progress.read_requests, shown - 1) << shown;
    }
}

// The messages alternate from the failure message on, each shown for the
// second half of a twenty-tick cycle; F10 starts the prompt over from the
// failure message; F1 starts a new run of the test, whose prompt starts from
// it again.
TEST_F(WaysOut, MonitorThenRestartThenExit) {
    const dosbox::Run* run = checked_run("monitor then restart");
    ASSERT_TRUE(run);
    EXPECT_EQ(int{run->report.keys_released}, 2 + 5);
    EXPECT_EQ(run->report.progress.window_clears, 2) << "one clear for each run of the test";
    const auto messages = prompt_messages(*run);
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].line, expected::prompt_failure_line());
    EXPECT_EQ(messages[1].line, expected::prompt_choice_line());
    EXPECT_EQ(messages[1].progress.ticks - messages[0].progress.ticks, 20);
    EXPECT_EQ(messages[0].progress.read_requests + messages[1].progress.read_requests, 0);
    EXPECT_EQ(messages[2].line, expected::prompt_failure_line());
    EXPECT_EQ(messages[2].progress.read_requests, 1);
    EXPECT_EQ(messages[2].progress.window_clears, 1);
    EXPECT_EQ(messages[3].line, expected::prompt_failure_line());
    EXPECT_EQ(messages[3].progress.window_clears, 2);
}

// Each restart clears the window and draws the whole report again, present
// text and all, which only a probe that found the coprocessor again leads to;
// only the first run sets a video mode, and the exit after the last restart
// puts everything back.
TEST_F(WaysOut, TwentyRestartsEachRunTheTestAgain) {
    const dosbox::Run* run = checked_run("twenty restarts");
    ASSERT_TRUE(run);
    EXPECT_EQ(int{run->report.keys_released}, RESTARTS + 5);
    EXPECT_EQ(run->report.progress.window_clears, RESTARTS + 1);
    // The console clear and mode 3 at start, the restore and the console
    // clear at the end.
    EXPECT_EQ(run->report.progress.mode_sets, 4);
    const std::string drawn =
        expected::join(expected::failure_screen(DOSBOX_MODEL, DOSBOX_KIND, expected::sound_rows()));
    std::vector<int> runs_drawn;
    for (const dosbox::Snapshot& snapshot : run->snapshots) {
        const int runs = snapshot.progress.window_clears;
        if ((runs_drawn.empty() || runs_drawn.back() != runs) &&
            expected::join(rows_of(snapshot)) == drawn) {
            runs_drawn.push_back(runs);
        }
    }
    std::vector<int> every_run;
    for (int k = 1; k <= RESTARTS + 1; ++k) {
        every_run.push_back(k);
    }
    EXPECT_EQ(runs_drawn, every_run);
    const auto messages = prompt_messages(*run);
    ASSERT_EQ(messages.size(), size_t{RESTARTS + 1});
    for (size_t k = 0; k < messages.size(); ++k) {
        EXPECT_EQ(messages[k].line, expected::prompt_failure_line()) << k;
        EXPECT_EQ(messages[k].progress.window_clears, k + 1) << k;
    }
}

// A child that waits for a key no script gives is stopped at the tick limit,
// and the machine is put back for the children after it.
TEST_F(WaysOut, ChildWaitingForeverIsStoppedAtTheTickLimit) {
    const dosbox::Run* run = run_of("never ends");
    ASSERT_TRUE(run);
    EXPECT_EQ(int{run->report.outcome}, int{harness::CHILD_STOPPED})
        << dosbox_suite::outcome_text(run->report);
    EXPECT_GE(run->report.progress.ticks, 20);
    EXPECT_GT(run->report.progress.status_requests, 1) << "the pass path's wait polls";
    EXPECT_GT(run->report.after.characters_shown, 500) << "the report, never cleared";
    const dosbox::Run* next = run_of("twenty restarts");
    ASSERT_TRUE(next);
    EXPECT_EQ(int{next->report.outcome}, int{harness::CHILD_ENDED});
}

}  // namespace
