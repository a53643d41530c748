// coptest --mame: COPTEST.EXE itself on MAME's exact 8088, with its 8087 and
// without one, and the options that go with it.
#include <gtest/gtest.h>

#include "tests/host/subprocess.h"
#include "tests/support/expected_screens.h"

namespace {

using host_test::run_coptest;

TEST(MameRun, SaPrintsTheScreenOfEachMachineAndReturnCodeZero) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> screen;
    };
    const Case cases[] = {
        {{"--mame", "--", "SA"},
         expected::pass_screen("UNKNOWN TYPE", expected::Kind::C8087, true)},
        {{"--mame", "--no-8087", "--", "SA"},
         expected::absent_screen("UNKNOWN TYPE", expected::Kind::C8087, true)},
    };
    for (const Case& c : cases) {
        const host_test::Outcome run = run_coptest(c.arguments, 90);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, expected::join(c.screen) + "DOS return code 0\n") << c.arguments[1];
    }
}

TEST(MameRun, TimedKeysReachTheHaltPrompt) {
    std::string keys = "@30 F10 @50";
    for (char letter : std::string(COPTEST_EXIT_SEQUENCE)) {
        keys += std::string(" ") + letter;
    }
    const host_test::Outcome run =
        run_coptest({"--mame", "--max-ticks", "400", "--keys", keys, "--", "FAKEFAIL"}, 90);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("DOS return code 0"), std::string::npos) << run.out;
}

// Without a coprocessor the program's key wait reads at once instead of
// polling: a timed key still ends it, as on the simulated PC.
TEST(MameRun, StoppedRunSaysWhatItWaitedFor) {
    const host_test::Outcome run = run_coptest({"--mame", "--no-8087", "--max-ticks", "40"}, 90);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("stopped at its limit of 40 ticks, waiting at \"Press Any Key When "
                           "Ready\"; to go on, give -- SA or a key such as --keys '@1 ENTER'"),
              std::string::npos)
        << run.err;
}

TEST(MameRun, TimedKeyEndsTheAbsentPathsWait) {
    const host_test::Outcome run =
        run_coptest({"--mame", "--no-8087", "--max-ticks", "200", "--keys", "@30 a"}, 90);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("DOS return code 0"), std::string::npos) << run.out << run.err;
}

}  // namespace
