// The screen COPTEST.EXE starts from: the bench sets a video mode and display
// page before it starts the child, the child's screens are the 80 x 25 screens
// of the simulated run started the same way, and the child leaves the mode and
// the page it found (expect_clean_end).
#include "tests/dosbox/dosbox_suite.h"

namespace {

using dosbox_suite::exit_sequence_keys;
using dosbox_suite::keys_at;
using dosbox_suite::scenario_of;
using dosbox_suite::simulated;
using harness::ON_STATUS_REQUEST;

struct Start {
    const char* name;
    uint8_t mode;
    uint8_t page;
    const char* tail;
};

// DOSBox's BIOS keeps eight pages in each of these modes.
constexpr Start STARTS[] = {
    {"40 columns, SA", 1, 0, "SA"},
    {"40 columns, exit sequence", 1, 0, "FAKEFAIL"},
    {"monochrome, SA", 7, 0, "SA"},
    {"monochrome, exit sequence", 7, 0, "FAKEFAIL"},
    {"40 columns on page 2, exit sequence", 1, 2, "FAKEFAIL"},
    {"colour on page 2, key wait", 3, 2, ""},
    {"monochrome on page 2, SA", 7, 2, "SA"},
    {"monochrome on page 2, exit sequence", 7, 2, "FAKEFAIL"},
    // Bit 7 of a mode asks the BIOS to keep video memory: the mode is put back
    // as found, and the clear after it must still blank the report.
    {"colour keeping memory, SA", 0x83, 0, "SA"},
};

std::vector<dosbox_suite::Case> cases() {
    std::vector<dosbox_suite::Case> cases;
    for (const Start& start : STARTS) {
        const std::string_view tail = start.tail;
        std::vector<dosbox::ScriptedKey> keys;
        std::string simulated_keys;
        if (tail == "FAKEFAIL") {
            keys = keys_at(ON_STATUS_REQUEST, 2, exit_sequence_keys());
            simulated_keys = "@10 " + exit_sequence_keys();
        } else if (tail.empty()) {
            keys = keys_at(ON_STATUS_REQUEST, 2, "a");
            simulated_keys = "@1 a";
        }
        dosbox_suite::Case c{start.name, scenario_of(start.tail, keys),
                             simulated(start.tail, simulated_keys)};
        c.scenario.start_video_mode = start.mode;
        c.scenario.start_video_page = start.page;
        c.simulated.start_video_mode = start.mode;
        c.simulated.start_video_page = start.page;
        cases.push_back(std::move(c));
    }
    return cases;
}

class StartScreen : public dosbox_suite::Launched {
  protected:
    static void SetUpTestSuite() { launch("StartScreen", cases()); }
};

TEST_F(StartScreen, ModeAndPageFoundAtStartArePutBack) {
    for (const Start& start : STARTS) {
        SCOPED_TRACE(start.name);
        const dosbox::Run* run = checked_run(start.name);
        if (!run) {
            continue;
        }
        ASSERT_FALSE(run->snapshots.empty());
        for (const dosbox::Snapshot& snapshot : run->snapshots) {
            EXPECT_EQ(int{snapshot.screen.video_mode}, 3) << "the report's own mode";
            EXPECT_EQ(int{snapshot.screen.page}, 0);
        }
    }
}

}  // namespace
