#include "tests/dosbox/emulator_scenarios.h"

namespace emulator_scenarios {

namespace {

using dosbox_suite::exit_sequence;
using dosbox_suite::exit_sequence_keys;
using dosbox_suite::extended_key_at;
using dosbox_suite::joined;
using dosbox_suite::keys_at;
using harness::ON_IDLE_STATUS_REQUEST;
using harness::ON_STATUS_REQUEST;

constexpr uint16_t BEFORE_THE_CHILD = 0;
constexpr uint8_t F1_SCAN = 0x3B;

// The exit sequence but for its first letter, as key-script items.
std::string rest_of_exit_sequence() {
    return exit_sequence_keys().substr(2);
}

}  // namespace

// The keys after the typed-ahead ones are pressed at the child's Nth status
// request that finds the buffer empty, which does not depend on how many
// requests the emptying took. The first such request ends the emptying; on the
// pass path the wait polls from the second on; on the failure path the second
// ends the first blink cycle, the third the key loop after it, the fourth the
// second cycle.
std::vector<dosbox_suite::Case> typed_ahead(const Makers& make) {
    const std::string first_letter(1, exit_sequence()[0]);
    const std::vector<dosbox::ScriptedKey> prompt_keys =
        joined({keys_at(ON_IDLE_STATUS_REQUEST, 2, rest_of_exit_sequence()),
                keys_at(ON_IDLE_STATUS_REQUEST, 4, exit_sequence_keys())});
    const std::string simulated_prompt_keys =
        "@10 " + rest_of_exit_sequence() + " @30 " + exit_sequence_keys();

    sim::MachineConfig extended_before_wait = make.simulated("", "@3 a");
    extended_before_wait.keys.typed_ahead.insert(extended_before_wait.keys.typed_ahead.begin(),
                                                 sim::Key{0x00, F1_SCAN});
    const uint8_t letter_scan = static_cast<uint8_t>(exit_sequence()[0]);
    sim::MachineConfig extended_before_prompt = make.simulated("FAKEFAIL", simulated_prompt_keys);
    extended_before_prompt.keys.typed_ahead.insert(extended_before_prompt.keys.typed_ahead.begin(),
                                                   sim::Key{0x00, letter_scan});

    return {
        {"extended key before the wait text",
         make.emulator("", joined({{extended_key_at(ON_STATUS_REQUEST, BEFORE_THE_CHILD, F1_SCAN)},
                                   keys_at(ON_IDLE_STATUS_REQUEST, 2, "a")})),
         extended_before_wait},
        {"extended key before the halt prompt",
         make.emulator("FAKEFAIL",
                       joined({{extended_key_at(ON_STATUS_REQUEST, BEFORE_THE_CHILD, letter_scan)},
                               prompt_keys})),
         extended_before_prompt},
        {"character before the wait text",
         make.emulator("", joined({keys_at(ON_STATUS_REQUEST, BEFORE_THE_CHILD, "x"),
                                   keys_at(ON_IDLE_STATUS_REQUEST, 2, "a")})),
         make.simulated("", "x @3 a")},
        {"character before the halt prompt",
         make.emulator(
             "FAKEFAIL",
             joined({keys_at(ON_STATUS_REQUEST, BEFORE_THE_CHILD, first_letter), prompt_keys})),
         make.simulated("FAKEFAIL", first_letter + " " + simulated_prompt_keys)},
    };
}

// On the failure path status request 1 is the prompt's emptying of the
// keyboard, and each blink cycle then ends with one status request while no
// key waits: each run's prompt has its emptying and the end of its first
// cycle.
RestartKeys restarts_then_exit(int restarts) {
    RestartKeys keys;
    for (int k = 1; k <= restarts; ++k) {
        keys.emulator = joined({keys.emulator, keys_at(ON_STATUS_REQUEST, uint16_t(2 * k), "F1")});
        keys.simulated += "@" + std::to_string(20 * k - 10) + " F1 ";
    }
    keys.emulator = joined({keys.emulator, keys_at(ON_STATUS_REQUEST, uint16_t(2 * restarts + 2),
                                                   exit_sequence_keys())});
    keys.simulated += "@" + std::to_string(20 * restarts + 10) + " " + exit_sequence_keys();
    return keys;
}

}  // namespace emulator_scenarios
