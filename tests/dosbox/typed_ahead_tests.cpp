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
using dosbox_suite::extended_key_at;
using dosbox_suite::joined;
using dosbox_suite::keys_at;
using dosbox_suite::scenario_of;
using dosbox_suite::simulated;
using harness::ON_IDLE_STATUS_REQUEST;
using harness::ON_STATUS_REQUEST;

constexpr uint16_t BEFORE_THE_CHILD = 0;
constexpr uint8_t F1_SCAN = 0x3B;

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

    // An extended key arrives as 00h and then its scan code; the one typed
    // ahead of the prompt has the first letter of the exit sequence for its
    // scan code (54h, "T", is Shift-F1), so a scan code left over from the
    // emptying would count as that letter.
    sim::MachineConfig extended_before_wait = simulated("", "@3 a");
    extended_before_wait.keys.typed_ahead.insert(extended_before_wait.keys.typed_ahead.begin(),
                                                 sim::Key{0x00, F1_SCAN});
    const uint8_t letter_scan = static_cast<uint8_t>(exit_sequence()[0]);
    sim::MachineConfig extended_before_prompt = simulated("FAKEFAIL", simulated_prompt_keys);
    extended_before_prompt.keys.typed_ahead.insert(extended_before_prompt.keys.typed_ahead.begin(),
                                                   sim::Key{0x00, letter_scan});

    return {
        {"extended key before the wait text",
         scenario_of("", joined({{extended_key_at(ON_STATUS_REQUEST, BEFORE_THE_CHILD, F1_SCAN)},
                                 keys_at(ON_IDLE_STATUS_REQUEST, 2, "a")})),
         extended_before_wait},
        {"extended key before the halt prompt",
         scenario_of("FAKEFAIL",
                     joined({{extended_key_at(ON_STATUS_REQUEST, BEFORE_THE_CHILD, letter_scan)},
                             prompt_keys})),
         extended_before_prompt},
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
