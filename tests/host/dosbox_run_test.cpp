// coptest --dosbox: COPTEST.EXE itself, headless in DOSBox under the harness,
// with the Linux program's key scripts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "prompt/halt_prompt.h"
#include "tests/host/subprocess.h"
#include "tests/support/expected_screens.h"

namespace {

using host_test::lines_of;
using host_test::run_coptest;

TEST(DosboxRun, SaPrintsThePassScreenDosboxShowedAndReturnCodeZero) {
    const host_test::Outcome run = run_coptest({"--dosbox", "--headless", "--", "SA"}, 90);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // DOSBox's ROM is no member of the family's: "UNKNOWN TYPE", the 8087.
    EXPECT_EQ(run.out,
              expected::join(expected::pass_screen("UNKNOWN TYPE", expected::Kind::C8087, true)) +
                  "DOS return code 0\n");
}

TEST(DosboxRun, TimedKeysReachTheHaltPromptAsOnTheSimulatedPc) {
    // F10 at tick 15 and F1 at tick 35, each while the failure message
    // shows, then the exit sequence at tick 70: each is read at the end of
    // its blink cycle, in DOSBox as on the simulated PC. A key that went in at
    // the wrong request would show the wrong message next or leave the
    // program at its prompt until the tick limit.
    std::string keys = "@15 F10 @35 F1 @70";
    for (unsigned i = 0; i < EXIT_SEQUENCE_LENGTH; ++i) {
        keys += std::string(" ") + EXIT_SEQUENCE[i];
    }
    const host_test::Outcome run =
        run_coptest({"--dosbox", "--headless", "--screens", "--max-ticks", "400", "--keys", keys,
                     "--", "FAKEFAIL"},
                    90);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "DOS return code 0");
    // The messages of the prompt's line, in order: they alternate, except
    // that the prompt starts afresh with the failure message after F10 and
    // after F1 (the restart run fails again).
    std::string messages;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("--- DOSBox screen ", 0) == 0 &&
            i + 1 + expected::PROMPT_ROW < lines.size()) {
            const std::string& row = lines[i + 1 + expected::PROMPT_ROW];
            messages += row == expected::prompt_failure_line()  ? "U"
                        : row == expected::prompt_choice_line() ? "C"
                                                                : "";
        }
    }
    unsigned fresh_starts = 0;
    for (std::size_t i = 1; i < messages.size(); ++i) {
        fresh_starts += messages[i] == 'U' && messages[i - 1] == 'U';
    }
    EXPECT_EQ(fresh_starts, 2u) << messages;
    EXPECT_NE(run.out.find(expected::prompt_choice_line()), std::string::npos) << run.out;
    const std::string sequence(EXIT_SEQUENCE, EXIT_SEQUENCE_LENGTH);
    EXPECT_EQ(run.out.find(sequence), std::string::npos);
}

TEST(DosboxRun, KeysTypedAheadAreThrownAwayThereToo) {
    const host_test::Outcome run =
        run_coptest({"--dosbox", "--headless", "--max-ticks", "40", "--keys", "ENTER"}, 90);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("stopped at its limit of 40 ticks"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("Press Any Key When Ready"), std::string::npos) << run.out;
}

// A run stopped at its tick limit says what the program waited for and how
// to go on, never naming the exit sequence.
TEST(DosboxRun, StoppedRunSaysWhatItWaitedFor) {
    struct Case {
        std::vector<std::string> arguments;
        std::string hint;
    };
    const Case cases[] = {
        {{"--dosbox", "--headless", "--max-ticks", "40"},
         "waiting at \"Press Any Key When Ready\"; to go on, give -- SA or a key such as "
         "--keys '@1 ENTER'"},
        {{"--dosbox", "--headless", "--max-ticks", "60", "--", "FAKEFAIL"},
         "at the halt prompt, which takes F1 (test again), F10 (the prompt again) or the exit "
         "sequence COPTEST.EXE was built with"},
    };
    for (const Case& c : cases) {
        const host_test::Outcome run = run_coptest(c.arguments, 90);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.hint), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(std::string(EXIT_SEQUENCE, EXIT_SEQUENCE_LENGTH)),
                  std::string::npos);
    }
}

// The children coptest started, as the kernel lists them.
std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> children;
    std::istringstream list(host_test::read_file("/proc/" + std::to_string(pid) + "/task/" +
                                                 std::to_string(pid) + "/children"));
    for (pid_t child; list >> child;) {
        children.push_back(child);
    }
    return children;
}

TEST(DosboxRun, AStoppingSignalEndsDosboxAndRemovesItsFolder) {
    for (const int number : {SIGTERM, SIGHUP}) {
        host_test::TempDir dir;
        host_test::Launch launch;
        launch.environment = {"TMPDIR=" + dir.path().string()};
        const host_test::Started started = host_test::start_coptest(
            {"--dosbox", "--headless", "--max-ticks", "60000", "--", "FAKEFAIL"}, launch);
        std::vector<pid_t> children;
        for (int i = 0; i < 2000 && children.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            children = children_of(started.pid);
        }
        ASSERT_FALSE(children.empty()) << "DOSBox never started";
        EXPECT_FALSE(std::filesystem::is_empty(dir.path()));
        kill(started.pid, number);
        const host_test::Outcome run = host_test::wait_for(started, 30);
        EXPECT_EQ(run.status, 128 + number) << run.err;
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << strsignal(number);
        for (const pid_t child : children) {
            // Gone, not an orphan still running.
            EXPECT_NE(kill(child, 0), 0) << "child " << child << " outlived coptest";
        }
    }
}

}  // namespace
