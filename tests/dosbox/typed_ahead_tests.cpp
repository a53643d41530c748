// Keys typed before COPTEST.EXE shows the "Press Any Key When Ready" text or
// its halt prompt: each is thrown away whole, and the wait or the prompt goes
// on as if it had never been typed.
//
// The keys go into the BIOS keyboard buffer before the child starts; the keys
// after them are pressed at the child's Nth status request that finds the
// buffer empty, which does not depend on how many requests the emptying took.
// The first such request ends the emptying; on the pass path the wait polls
// from the second on; on the failure path the second ends the first blink
// cycle, the third the key loop after it, the fourth the second cycle.
#include "tests/dosbox/dosbox_suite.h"

namespace {

using dosbox_suite::exit_sequence;
using dosbox_suite::exit_sequence_keys;
using dosbox_suite::joined;
using dosbox_suite::keys_at;
using dosbox_suite::scenario_of;
using dosbox_suite::simulated;
using harness::ON_IDLE_STATUS_REQUEST;
using harness::ON_STATUS_REQUEST;

constexpr uint16_t BEFORE_THE_CHILD = 0;

// The exit sequence but for its first letter, as key-script items.
std::string rest_of_exit_sequence() {
    return exit_sequence_keys().substr(2);
}

std::vector<dosbox_suite::Case> cases() {
    // Typed ahead of the prompt: the first letter of the exit sequence; the
    // other four come after the first cycle, and the whole sequence after the
    // second. Only the second sequence may end the prompt.
    const std::string first_letter(1, exit_sequence()[0]);
    const std::vector<dosbox::ScriptedKey> prompt_keys =
        joined({keys_at(ON_IDLE_STATUS_REQUEST, 2, rest_of_exit_sequence()),
                keys_at(ON_IDLE_STATUS_REQUEST, 4, exit_sequence_keys())});
    const std::string simulated_prompt_keys =
        "@10 " + rest_of_exit_sequence() + " @30 " + exit_sequence_keys();

    return {
        {"character before the wait text",
         scenario_of("", joined({keys_at(ON_STATUS_REQUEST, BEFORE_THE_CHILD, "x"),
                                 keys_at(ON_IDLE_STATUS_REQUEST, 2, "a")})),
         simulated("", "x @3 a")},
        {"character before the halt prompt",
         scenario_of("FAKEFAIL", joined({keys_at(ON_STATUS_REQUEST, BEFORE_THE_CHILD, first_letter),
                                         prompt_keys})),
         simulated("FAKEFAIL", first_letter + " " + simulated_prompt_keys)},
    };
}

class TypedAhead : public dosbox_suite::Launched {
  protected:
    static void SetUpTestSuite() { launch("TypedAhead", cases()); }
};

TEST_F(TypedAhead, CharacterKeyBeforeTheWaitTextDoesNotEndIt) {
    const dosbox::Run* run = checked_run("character before the wait text");
    ASSERT_TRUE(run);
    // A wait ended by the typed-ahead key would never have asked for the
    // second one.
    EXPECT_EQ(int{run->report.keys_released}, 2);
    EXPECT_EQ(run->report.progress.read_requests, 2);
    ASSERT_EQ(snapshots_for(*run, harness::ON_KEY_WAIT).size(), 1u);
}

TEST_F(TypedAhead, CharacterKeyBeforeThePromptIsNoLetterOfTheSequence) {
    const dosbox::Run* run = checked_run("character before the halt prompt");
    ASSERT_TRUE(run);
    // A prompt that took the typed-ahead letter would have ended after the
    // first cycle, before the whole sequence was typed.
    EXPECT_EQ(int{run->report.keys_released}, 1 + 4 + 5);
    const auto messages = prompt_messages(*run);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].line, expected::prompt_choice_line());
}

}  // namespace
