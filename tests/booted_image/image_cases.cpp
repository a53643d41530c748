#include "tests/booted_image/image_cases.h"

#include "emulators/dosbox/dosbox_screen.h"
#include "tests/support/expected_screens.h"

namespace image_cases {

using image_suite::Case;

namespace {

constexpr std::string_view MODEL = "UNKNOWN TYPE";

// The last screen the program drew, not the one a mode set left on its way out.
const dosbox::Snapshot* last_drawn(const booted::Result& result) {
    for (auto it = result.run.snapshots.rbegin(); it != result.run.snapshots.rend(); ++it) {
        if (it->reason != harness::ON_CLEARED) {
            return &*it;
        }
    }
    return nullptr;
}

booted::FloppyChanges tail(std::string text) {
    booted::FloppyChanges changes;
    changes.tail = std::move(text);
    return changes;
}

}  // namespace

std::vector<Case> ways_out() {
    return {
        {"key wait", tail(""), "@5 a"},
        {"sa", tail("SA"), ""},
        // F10 in the second blink cycle, F1 in the third, the exit sequence
        // in the second cycle of the restarted test.
        {"monitor then restart", tail("FAKEFAIL"),
         "@30 F10 @50 F1 @90 " + image_suite::exit_sequence_keys()},
        // Left through the exit sequence, for the simulated run to end too.
        {"tail words", tail("sa/FakeFail"), "@30 " + image_suite::exit_sequence_keys()},
    };
}

std::vector<Case> boot_errors() {
    booted::FloppyChanges none;
    none.without_program = true;
    booted::FloppyChanges cut;
    cut.program = image_suite::cut_program(4096);
    return {
        {"no program", none},
        {"cut program", cut},
        {"long tail", tail(std::string(126, 'A'))},
    };
}

void Checks::pass_waits_for_the_key() {
    const booted::Result* result = checked_run("key wait");
    ASSERT_TRUE(result);
    const dosbox::Snapshot* last = last_drawn(*result);
    ASSERT_TRUE(last);
    EXPECT_EQ(dosbox::as_sim_screen(last->screen).text(),
              expected::join(expected::pass_screen(MODEL, expected::Kind::C8087, false)));
}

void Checks::sa_ends_at_once_with_return_code_0() {
    const booted::Result* result = checked_run("sa");
    ASSERT_TRUE(result);
    // The pass screen is cleared at once: no key wait holds it. Bochs stops
    // at the mode set that clears it; QEMU's looks come too late for it.
    EXPECT_LT(result->run.report.progress.ticks, 5);
    ASSERT_TRUE(result->end_screen);
    const dosbox::Snapshot* last = last_drawn(*result);
    if (emulator_ == image_suite::Emulator::Bochs) {
        ASSERT_TRUE(last);
        EXPECT_EQ(last->reason, harness::ON_MODE_SET);
        EXPECT_EQ(dosbox::as_sim_screen(last->screen).text(),
                  expected::join(expected::pass_screen(MODEL, expected::Kind::C8087, true)));
    } else {
        EXPECT_FALSE(last);
    }
}

void Checks::halt_prompt_shows_again_restarts_and_is_left() {
    const booted::Result* result = checked_run("monitor then restart");
    ASSERT_TRUE(result);
    const std::vector<std::string> lines = prompt_lines(*result);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "UNIT FAILURE - TESTING HAS BEEN HALTED!");
    EXPECT_EQ(lines[1], "F1 - RESTART TEST         F10 - MONITOR");
    // The exit sequence went in at tick 90 and was read within a cycle.
    EXPECT_GE(result->run.report.progress.ticks, 90);
    EXPECT_LT(result->run.report.progress.ticks, 90 + 40);
}

void Checks::disk_tail_is_split_as_dos_would() {
    // SA has no say on the failure path.
    const booted::Result* result = checked_run("tail words");
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->run.snapshots.empty());
    const std::vector<std::string> rows = booted::rows_of(result->run.snapshots.front().screen);
    EXPECT_EQ(rows[19], "                  8087 PROCESSOR HAS FAILED CALCULATION TEST!!");
    EXPECT_FALSE(prompt_lines(*result).empty());
}

void Checks::boot_errors_are_said() {
    const struct {
        const char* name;
        const char* said;
    } errors[] = {
        {"no program", "COPTEST.EXE is not on this disk."},
        {"cut program", "COPTEST.EXE is cut short"},
        {"long tail", "TAIL.TXT is longer than the 125 characters a DOS command tail holds"},
    };
    for (const auto& error : errors) {
        const booted::Result* result = result_of(error.name);
        ASSERT_TRUE(result) << error.name;
        EXPECT_FALSE(result->started) << error.name;
        ASSERT_TRUE(result->boot_error) << error.name;
        EXPECT_NE(result->boot_error->find(error.said), std::string::npos)
            << error.name << ": " << *result->boot_error;
    }
}

}  // namespace image_cases
