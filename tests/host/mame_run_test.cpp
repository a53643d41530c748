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

// A wait that no key of the script will end stops the run there, at once
// rather than at the tick limit; with a key still to come the run goes on to
// its limit. Without a coprocessor the program's key wait reads at once
// instead of polling; it is stopped all the same.
TEST(MameRun, StoppedRunSaysWhatItWaitedFor) {
    const std::string final_wait =
        "waiting at \"Press Any Key When Ready\"; to go on, give -- SA or a key such as --keys "
        "'@1 ENTER'";
    struct Case {
        std::vector<std::string> arguments;
        std::string said;
        std::string screen;  // a text of the last screen printed
    };
    const Case cases[] = {
        {{"--mame"}, " with no more keys in the key script, " + final_wait, "Press Any Key"},
        {{"--mame", "--no-8087"},
         " with no more keys in the key script, " + final_wait,
         "Press Any Key"},
        {{"--mame", "--max-ticks", "200", "--keys", "@900 F1", "--", "FAKEFAIL"},
         "stopped at its limit of 200 ticks, at the halt prompt, which takes F1",
         "HAS FAILED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const host_test::Outcome run = run_coptest(c.arguments, 90);
        EXPECT_EQ(run.status, 4);
        EXPECT_NE(run.err.find(": verdict: "), std::string::npos) << run.err;
        EXPECT_EQ(run.err.rfind("coptest: MAME ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_NE(run.out.find(c.screen), std::string::npos) << run.out;
    }
}

// Keys the BIOS's 15-key buffer cannot take are reported, as on the
// simulated PC; a missing temporary folder is named before MAME starts.
TEST(MameRun, DroppedKeysAndAMissingTemporaryFolderAreSaid) {
    const host_test::Outcome dropped = run_coptest(
        {"--mame", "--quiet", "--keys", "a b c d e f g h i j k l m n o p q r s t", "--", "SA"}, 90);
    EXPECT_EQ(dropped.status, 0) << dropped.err;
    EXPECT_EQ(dropped.err,
              "coptest: MAME epc: the BIOS keyboard buffer holds 15 keys and was full: 5 keys of "
              "--keys dropped; spread them over more ticks\n");
    const host_test::Outcome no_folder =
        host_test::run_coptest_in({{"TMPDIR", "/nonexistent"}}, {"--mame", "--", "SA"});
    EXPECT_EQ(no_folder.status, 2);
    EXPECT_EQ(no_folder.err,
              "coptest: cannot make a folder for MAME: no temporary folder (TMPDIR is "
              "'/nonexistent'): No such file or directory\n");
}

TEST(MameRun, TimedKeyEndsTheAbsentPathsWait) {
    const host_test::Outcome run =
        run_coptest({"--mame", "--no-8087", "--max-ticks", "200", "--keys", "@30 a"}, 90);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("DOS return code 0"), std::string::npos) << run.out << run.err;
}

// --screens shows the screen each mode set leaves between the program's
// screens, as the simulated PC does: for SA the cleared screen, the pass
// screen and the cleared screen again (the simulated PC shows its own DOS
// prompt before them).
TEST(MameRun, ScreensShowTheClearedScreensBetween) {
    const host_test::Outcome run = run_coptest({"--mame", "--screens", "--", "SA"}, 90);
    EXPECT_EQ(run.status, 0) << run.err;
    // One form of header for every run, the emulator named once above them.
    EXPECT_EQ(host_test::lines_of(run.out).front(), "--- MAME epc, ticks as its PC counts them ---");
    const std::vector<std::string> screens = host_test::printed_screens(run.out);
    const std::string cleared = expected::join(std::vector<std::string>(25, ""));
    const std::vector<std::string> wanted = {
        cleared, expected::join(expected::pass_screen("UNKNOWN TYPE", expected::Kind::C8087, true)),
        cleared};
    EXPECT_EQ(screens, wanted) << run.out;
}

}  // namespace
