// The screen COPTEST.EXE starts from: the bench sets a video mode before it
// starts the child, the child's screens are the 80 x 25 screens of the
// simulated run started the same way, and the child leaves the mode it found.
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

constexpr Start STARTS[] = {
    {"40 columns, SA", 1, 0, "SA"},
    {"40 columns, exit sequence", 1, 0, "FAKEFAIL"},
    {"monochrome, SA", 7, 0, "SA"},
    {"monochrome, exit sequence", 7, 0, "FAKEFAIL"},
};

std::vector<dosbox_suite::Case> cases() {
    std::vector<dosbox_suite::Case> cases;
    for (const Start& start : STARTS) {
        const bool failing = std::string_view(start.tail) == "FAKEFAIL";
        dosbox_suite::Case c{
            start.name,
            scenario_of(start.tail, failing ? keys_at(ON_STATUS_REQUEST, 2, exit_sequence_keys())
                                            : std::vector<dosbox::ScriptedKey>{}),
            simulated(start.tail, failing ? "@10 " + exit_sequence_keys() : "")};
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

TEST_F(StartScreen, ModeFoundAtStartIsPutBack) {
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
