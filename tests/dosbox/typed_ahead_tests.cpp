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
#include "tests/dosbox/emulator_scenarios.h"

namespace {

std::vector<dosbox_suite::Case> cases() {
    return emulator_scenarios::typed_ahead(
        {[](std::string tail, std::vector<dosbox::ScriptedKey> keys) {
             return dosbox_suite::scenario_of(std::move(tail), std::move(keys));
         },
         [](std::string_view tail, std::string_view keys) {
             return dosbox_suite::simulated(tail, keys);
         }});
}

class TypedAhead : public dosbox_suite::Launched {
  protected:
    static void SetUpTestSuite() { launch("TypedAhead", cases()); }
};

// A wait ended by the typed-ahead key would never have asked for the second
// one; one that ended on a part of it left the second in the keyboard buffer
// (expect_clean_end: no key left).
TEST_F(TypedAhead, KeyBeforeTheWaitTextDoesNotEndIt) {
    for (const char* name :
         {"character before the wait text", "extended key before the wait text"}) {
        SCOPED_TRACE(name);
        const dosbox::Run* run = checked_run(name);
        if (!run) {
            continue;
        }
        EXPECT_EQ(int{run->report.keys_released}, 2);
        EXPECT_EQ(snapshots_for(*run, harness::ON_KEY_WAIT).size(), 1u);
    }
}

// A prompt that took the typed-ahead key for the first letter would have
// ended after the first cycle, before the whole sequence was typed.
TEST_F(TypedAhead, KeyBeforeThePromptIsNoLetterOfTheSequence) {
    for (const char* name :
         {"character before the halt prompt", "extended key before the halt prompt"}) {
        SCOPED_TRACE(name);
        const dosbox::Run* run = checked_run(name);
        if (!run) {
            continue;
        }
        EXPECT_EQ(int{run->report.keys_released}, 1 + 4 + 5);
        const auto messages = prompt_messages(*run);
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[1].line, expected::prompt_choice_line());
    }
}

}  // namespace
