// What the DOSBox suites share: one DOSBox launch for each suite, the checks
// that every run of COPTEST.EXE must pass, and the comparison with the
// simulated PC running the same scenario.
//
// DOSBox presents an AT-class PC whose ROM holds model byte FCh and no
// part-number signature, and its ROM area cannot be written from a program:
// every run here shows "UNKNOWN TYPE" and names the 8087. Its coprocessor
// cannot be switched off. The model names, the other coprocessor kinds and the
// path for a missing coprocessor are checked on the simulated PC only.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/expected_screens.h"
#include "tests/support/scenario.h"
#include "emulators/dosbox/dosbox_runner.h"

namespace dosbox_suite {

inline constexpr std::string_view DOSBOX_MODEL = "UNKNOWN TYPE";
inline constexpr expected::Kind DOSBOX_KIND = expected::Kind::C8087;

// The exit sequence built into COPTEST.EXE, and its letters one by one in the
// key-script notation ("T O F F Y").
std::string exit_sequence();
std::string exit_sequence_keys();

// Keys in the simulated PC's key-script notation ("F10", "T O F F Y"), all
// pressed at the child's Nth request of the given kind; N = 0 puts them in
// the keyboard buffer before the child starts.
std::vector<dosbox::ScriptedKey> keys_at(harness::Trigger trigger, uint16_t request,
                                         std::string_view names);
// A key without a character code (an F-key, a cursor key): 00h and `scan`.
dosbox::ScriptedKey extended_key_at(harness::Trigger trigger, uint16_t request, uint8_t scan);
std::vector<dosbox::ScriptedKey> joined(
    std::initializer_list<std::vector<dosbox::ScriptedKey>> parts);

// The simulated PC that stands for DOSBox: its ROM, and the host's own
// coprocessor, as DOSBox's is a real one too.
sim::MachineConfig simulated(std::string_view tail, std::string_view keys = "");

// One scenario of a suite's launch.
struct Case {
    std::string name;
    dosbox::Scenario scenario;
    sim::MachineConfig simulated;  // the same scenario on the simulated PC
};

dosbox::Scenario scenario_of(std::string command_tail, std::vector<dosbox::ScriptedKey> keys,
                             uint16_t tick_limit = 200);

// A suite whose cases all run in one DOSBox launch, made once for the suite.
class Launched : public ::testing::Test {
  protected:
    // From a suite's SetUpTestSuite: runs every case, one child each.
    static void launch(const std::string& suite, std::vector<Case> cases);
    static void TearDownTestSuite();

    static const Case& case_of(std::string_view name);
    // The run of a case; fails the test and gives nothing when the launch
    // broke down before it.
    static const dosbox::Run* run_of(std::string_view name);

    // The child ended by itself with return code 0 and left the machine as it
    // found it: the video mode and page the bench set, now cleared, the
    // interrupt vector table, port 61h, an initialised coprocessor; every key
    // was read.
    static void expect_clean_end(const dosbox::Run& run, const dosbox::Scenario& scenario);

    // Each screen DOSBox showed appears, in the same order, among the screens
    // the simulated PC showed for the same scenario, outside the row that
    // names the model.
    static void expect_same_screens_as_simulated(const dosbox::Run& run,
                                                 const sim::MachineConfig& config);

    // The case's run ended cleanly and its screens are the simulated run's;
    // nothing when the launch did not reach it.
    static const dosbox::Run* checked_run(std::string_view name);

    static std::vector<const dosbox::Snapshot*> snapshots_for(const dosbox::Run& run,
                                                              harness::Reason reason);
    // The prompt lines shown, each with the progress at which it was seen.
    struct Message {
        std::string line;
        harness::Progress progress;
    };
    static std::vector<Message> prompt_messages(const dosbox::Run& run);

  private:
    static std::vector<Case> cases_;
    static dosbox::Launch launched_;
};

std::vector<std::string> rows_of(const dosbox::Snapshot& snapshot);
// The screen as the child left it: the one shut-down's mode set found.
std::string final_screen(const dosbox::Run& run);
std::string outcome_text(const harness::Report& report);

}  // namespace dosbox_suite
