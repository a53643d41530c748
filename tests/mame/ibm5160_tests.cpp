// COPTEST.EXE on MAME's ibm5160, an 8088 PC/XT without a coprocessor: the
// absent path with SA and with its key wait under the loader, and `COPTEST SA`
// under the real DOS booted from the floppy, its return code read through
// ERRORLEVEL.
#include "tests/mame/mame_suite.h"

#include <filesystem>

#include "emulators/dosbox/dosbox_screen.h"
#include "emulators/mame/character_roms.h"
#include "tests/support/claimed_folder.h"
#include "tests/support/emulator_screens.h"

namespace {

using dosbox_suite::final_screen;
using dosbox_suite::keys_at;
using dosbox_suite::rows_of;
using harness::ON_READ_REQUEST;
using mame_suite::KIND;
using mame_suite::MODEL;

constexpr mame::Machine XT = mame::Machine::WithoutCoprocessor;

std::vector<dosbox_suite::Case> absent() {
    return {
        {"sa", mame_suite::scenario_of(XT, "SA", {}), mame_suite::simulated(XT, "SA")},
        // This path's wait is one blocking read after the keyboard was found
        // empty once: the key comes at that read.
        {"key wait", mame_suite::scenario_of(XT, "", keys_at(ON_READ_REQUEST, 1, "a")),
         mame_suite::simulated(XT, "", "@3 a")},
        // The absent screen left waiting for MAME's picture.
        {"pictured wait", mame_suite::scenario_of(XT, "", {}), mame_suite::simulated(XT, "")},
    };
}

class Ibm5160Absent : public mame_suite::Launched {
  protected:
    static void SetUpTestSuite() { launch("Ibm5160Absent", XT, absent(), {"pictured wait"}); }
};

// MAME's own snapshot of the colour board: the absent screen drawn from the
// character ROM the build made, each cell the 8x8 glyph of the font.
TEST_F(Ibm5160Absent, MamesPictureOfTheAbsentScreenShowsEveryGlyph) {
    expect_picture_of("pictured wait", expected::join(expected::absent_screen(MODEL, KIND, false)),
                      mame::COLOUR_GLYPH_HEIGHT);
}

TEST_F(Ibm5160Absent, SaSaysNoCoprocessorAndEndsAtOnce) {
    const dosbox::Run* run = checked_run("sa");
    ASSERT_TRUE(run);
    EXPECT_EQ(run->report.progress.status_requests + run->report.progress.read_requests, 0);
    EXPECT_EQ(final_screen(*run), expected::join(expected::absent_screen(MODEL, KIND, true)));
}

TEST_F(Ibm5160Absent, KeyWaitEndsOnTheScriptedKey) {
    const dosbox::Run* run = checked_run("key wait");
    ASSERT_TRUE(run);
    EXPECT_EQ(int{run->report.keys_released}, 1);
    const auto waits = snapshots_for(*run, harness::ON_KEY_WAIT);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(expected::join(rows_of(*waits[0])),
              expected::join(expected::absent_screen(MODEL, KIND, false)));
}

class Ibm5160Dos : public ::testing::Test {};

// The real DOS boots from the floppy and runs `COPTEST SA` from AUTOEXEC.BAT;
// the program's screen is the simulated PC's, and ERRORLEVEL reads 0.
TEST_F(Ibm5160Dos, SaUnderTheRealDosReturnsZero) {
    mame::Bench bench;
    bench.files = mame_suite::files();
    bench.machine = XT;
    bench.folder = std::filesystem::path(MAME_RUNS) / "Ibm5160Dos";
    const test_support::ClaimedFolder claimed(bench.folder);
    const mame::DosRun run = mame::run_dos(bench);
    mame_suite::expect_absent_sa_under_dos(run, "MAME ibm5160 under DOS");
}

}  // namespace
