// COPTEST.EXE on MAME's epc, an 8088 with an 8087 at 4.77 MHz, under the
// loader: the pass with and without the key wait, the halt prompt's ways
// out, keys typed ahead, and restarts.
//
// Keys are pressed at the child's keyboard requests, as in the DOSBox
// suites: on the failure path status request 1 is the prompt's emptying of
// the keyboard, and each blink cycle then ends with one status request while
// no key waits; the simulated run gets the same keys at ticks inside the same
// cycles (twenty ticks of waiting each). epc's ticks come twice as fast as a
// PC's, so the cycles are counted in ticks.
#include "tests/mame/mame_suite.h"

#include "tests/dosbox/emulator_scenarios.h"

#include "emulators/mame/character_roms.h"

namespace {

using dosbox_suite::exit_sequence_keys;
using dosbox_suite::final_screen;
using dosbox_suite::joined;
using dosbox_suite::keys_at;
using dosbox_suite::rows_of;
using harness::ON_STATUS_REQUEST;
using mame_suite::KIND;
using mame_suite::MODEL;

constexpr mame::Machine EPC = mame::Machine::WithCoprocessor;
constexpr int RESTARTS = 5;

dosbox::Scenario on_epc(std::string tail, std::vector<dosbox::ScriptedKey> keys,
                        uint16_t tick_limit = 400) {
    return mame_suite::scenario_of(EPC, std::move(tail), std::move(keys), tick_limit);
}

sim::MachineConfig simulated(std::string_view tail, std::string_view keys = "") {
    return mame_suite::simulated(EPC, tail, keys);
}

std::vector<dosbox_suite::Case> ways_out() {
    const emulator_scenarios::RestartKeys restarts =
        emulator_scenarios::restarts_then_exit(RESTARTS);
    return {
        {"sa", on_epc("SA", {}), simulated("SA")},
        {"key wait", on_epc("", keys_at(ON_STATUS_REQUEST, 2, "a")), simulated("", "@1 a")},
        // F10 after the second cycle, F1 after one more, the exit sequence
        // after the first cycle of the restarted test.
        {"monitor then restart",
         on_epc("FAKEFAIL",
                joined({keys_at(ON_STATUS_REQUEST, 3, "F10"), keys_at(ON_STATUS_REQUEST, 5, "F1"),
                        keys_at(ON_STATUS_REQUEST, 7, exit_sequence_keys())})),
         simulated("FAKEFAIL", "@30 F10 @50 F1 @70 " + exit_sequence_keys())},
        {"five restarts", on_epc("FAKEFAIL", restarts.emulator, 2000),
         simulated("FAKEFAIL", restarts.simulated)},
        // The pass screen left waiting for MAME's picture.
        {"pictured wait", on_epc("", {}), simulated("")},
    };
}

class EpcWaysOut : public mame_suite::Launched {
  protected:
    static void SetUpTestSuite() { launch("EpcWaysOut", EPC, ways_out(), {"pictured wait"}); }
};

// MAME's own snapshot of the monochrome board: the pass screen drawn from the
// character ROM the build made, each cell the 8x14 glyph of the font.
TEST_F(EpcWaysOut, MamesPictureOfThePassScreenShowsEveryGlyph) {
    expect_picture_of("pictured wait", expected::join(expected::pass_screen(MODEL, KIND, false)),
                      mame::MONOCHROME_GLYPH_HEIGHT);
}

TEST_F(EpcWaysOut, SaShowsThePassScreenOnTheRealCoprocessorAndEndsAtOnce) {
    const dosbox::Run* run = checked_run("sa");
    ASSERT_TRUE(run);
    EXPECT_EQ(run->report.progress.status_requests + run->report.progress.read_requests, 0);
    ASSERT_EQ(run->snapshots.size(), 1u);
    EXPECT_EQ(final_screen(*run), expected::join(expected::pass_screen(MODEL, KIND, true)));
}

TEST_F(EpcWaysOut, KeyWaitEndsOnTheScriptedKey) {
    const dosbox::Run* run = checked_run("key wait");
    ASSERT_TRUE(run);
    EXPECT_EQ(int{run->report.keys_released}, 1);
    EXPECT_EQ(run->report.progress.status_requests, 2);
    EXPECT_EQ(run->report.progress.read_requests, 1);
    const std::string pass = expected::join(expected::pass_screen(MODEL, KIND, false));
    const auto waits = snapshots_for(*run, harness::ON_KEY_WAIT);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(expected::join(rows_of(*waits[0])), pass);
    EXPECT_EQ(final_screen(*run), pass);
}

// The messages alternate from the failure message on, each for the second
// half of a twenty-tick cycle; F10 starts the prompt over; F1 runs the test
// again, whose prompt starts from the failure message again.
TEST_F(EpcWaysOut, FakefailThenMonitorThenRestartThenExit) {
    const dosbox::Run* run = checked_run("monitor then restart");
    ASSERT_TRUE(run);
    EXPECT_EQ(int{run->report.keys_released}, 2 + 5);
    EXPECT_EQ(run->report.progress.window_clears, 2);
    const auto messages = prompt_messages(*run);
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].line, expected::prompt_failure_line());
    EXPECT_EQ(messages[1].line, expected::prompt_choice_line());
    // Two waits of ten ticks a cycle, as on every machine; here the drawing
    // between them takes ticks too: each message and each blanking is 78
    // BIOS calls (39 characters, 39 backspaces) at 4.77 MHz.
    const int cycle = messages[1].progress.ticks - messages[0].progress.ticks;
    EXPECT_GE(cycle, 20);
    EXPECT_LE(cycle, 26);
    EXPECT_EQ(messages[2].line, expected::prompt_failure_line());
    EXPECT_EQ(messages[2].progress.read_requests, 1);
    EXPECT_EQ(messages[3].line, expected::prompt_failure_line());
    EXPECT_EQ(messages[3].progress.window_clears, 2);
    const std::string drawn =
        expected::join(expected::failure_screen(MODEL, KIND, expected::sound_rows()));
    EXPECT_EQ(final_screen(*run), drawn);
}

// Each restart draws the whole report again, the 8087 found again by the probe.
TEST_F(EpcWaysOut, FiveRestartsEachRunTheTestAgain) {
    const dosbox::Run* run = checked_run("five restarts");
    ASSERT_TRUE(run);
    EXPECT_EQ(int{run->report.keys_released}, RESTARTS + 5);
    EXPECT_EQ(run->report.progress.window_clears, RESTARTS + 1);
    const auto messages = prompt_messages(*run);
    ASSERT_EQ(messages.size(), size_t{RESTARTS + 1});
    for (size_t k = 0; k < messages.size(); ++k) {
        EXPECT_EQ(messages[k].line, expected::prompt_failure_line()) << k;
        EXPECT_EQ(messages[k].progress.window_clears, k + 1) << k;
    }
}

// As in the DOSBox suite TypedAhead.
std::vector<dosbox_suite::Case> typed_ahead() {
    return emulator_scenarios::typed_ahead(
        {[](std::string tail, std::vector<dosbox::ScriptedKey> keys) {
             return on_epc(std::move(tail), std::move(keys));
         },
         [](std::string_view tail, std::string_view keys) { return simulated(tail, keys); }});
}

class EpcTypedAhead : public mame_suite::Launched {
  protected:
    static void SetUpTestSuite() { launch("EpcTypedAhead", EPC, typed_ahead()); }
};

// The wait ends on the key pressed at its second poll that finds none, not on
// the key typed ahead, and shows the pass screen until then.
TEST_F(EpcTypedAhead, KeyBeforeTheWaitTextDoesNotEndIt) {
    for (const char* name :
         {"extended key before the wait text", "character before the wait text"}) {
        const dosbox::Run* run = checked_run(name);
        ASSERT_TRUE(run) << name;
        EXPECT_EQ(int{run->report.keys_released}, 2) << name;
        EXPECT_GE(run->report.progress.idle_status_requests, 2) << name;
        const auto waits = snapshots_for(*run, harness::ON_KEY_WAIT);
        ASSERT_FALSE(waits.empty()) << name;
        EXPECT_EQ(expected::join(rows_of(*waits.back())),
                  expected::join(expected::pass_screen(MODEL, KIND, false)))
            << name;
    }
}

// Only the whole sequence typed after the second cycle ends the prompt: the
// key typed ahead, a letter or a scan code equal to one, is thrown away.
TEST_F(EpcTypedAhead, KeyBeforeThePromptIsNoLetterOfTheSequence) {
    for (const char* name :
         {"extended key before the halt prompt", "character before the halt prompt"}) {
        const dosbox::Run* run = checked_run(name);
        ASSERT_TRUE(run) << name;
        EXPECT_EQ(int{run->report.keys_released}, 1 + 4 + 5) << name;
        EXPECT_EQ(run->report.progress.window_clears, 1) << name;
    }
}

}  // namespace
