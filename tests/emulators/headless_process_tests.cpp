// How DOSBox and MAME are started: cut off from the user's display and
// settings, their output in a log, killed at the wall limit. /bin/sh stands in
// for the emulator.
#include "emulators/process/headless_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

class HeadlessProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "coptest-process-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    emulators::HeadlessLaunch shell(const std::string& command) const {
        emulators::HeadlessLaunch launch;
        launch.arguments = {"/bin/sh", "-c", command};
        launch.folder = folder_;
        launch.log = folder_ / "log.txt";
        launch.wall_limit = std::chrono::seconds(20);
        return launch;
    }
    std::string log() const {
        std::ifstream in(folder_ / "log.txt");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    fs::path folder_;
};

TEST_F(HeadlessProcess, SeesItsOwnHomeNoDisplayAndDummySdlDrivers) {
    setenv("DISPLAY", ":7", 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    emulators::HeadlessLaunch launch = shell(
        "echo home=$HOME display=${DISPLAY-none} video=$SDL_VIDEODRIVER "
        "audio=$SDL_AUDIODRIVER; pwd; read line && echo stdin; echo err >&2; exit 3");
    launch.work_in_folder = true;
    const emulators::ProcessEnd end = emulators::run_headless(launch);
    unsetenv("DISPLAY");
    unsetenv("SDL_VIDEODRIVER");

    ASSERT_EQ(end.kind, emulators::ProcessEnd::Kind::Exited) << end.error;
    ASSERT_TRUE(WIFEXITED(end.status));
    EXPECT_EQ(WEXITSTATUS(end.status), 3);
    const std::string canonical = fs::canonical(folder_).string();
    EXPECT_EQ(log(), "home=" + folder_.string() + " display=none video=dummy audio=dummy\n" +
                         canonical + "\nerr\n");
}

TEST_F(HeadlessProcess, RefusesWhatCannotStartAndKillsWhatOutlivesTheWallLimit) {
    emulators::HeadlessLaunch missing = shell("");
    missing.arguments = {"coptest-no-such-emulator"};
    const emulators::ProcessEnd not_started = emulators::run_headless(missing);
    EXPECT_EQ(not_started.kind, emulators::ProcessEnd::Kind::NotStarted);
    EXPECT_NE(not_started.error.find("cannot start coptest-no-such-emulator"), std::string::npos)
        << not_started.error;

    emulators::HeadlessLaunch endless = shell("echo started; exec sleep 60");
    endless.wall_limit = std::chrono::seconds(1);
    const emulators::ProcessEnd killed = emulators::run_headless(endless);
    EXPECT_EQ(killed.kind, emulators::ProcessEnd::Kind::WallLimit);
    ASSERT_TRUE(WIFSIGNALED(killed.status));
    EXPECT_EQ(WTERMSIG(killed.status), SIGKILL);
    EXPECT_EQ(log(), "started\n");
}

// A stopping signal kills the emulator, which ignores it (MAME does), and
// then ends coptest itself once the caller has cleaned up; the sh here sends
// SIGTERM to the process that started it.
TEST_F(HeadlessProcess, StoppingSignalKillsTheEmulatorThenEndsUs) {
    emulators::HeadlessLaunch launch =
        shell("trap '' INT TERM HUP; echo $$; kill -TERM $PPID; exec sleep 30");
    EXPECT_EXIT(
        {
            const emulators::ProcessEnd end = emulators::run_headless(launch);
            if (end.kind != emulators::ProcessEnd::Kind::Interrupted) {
                _exit(1);
            }
            if (!WIFSIGNALED(end.status) || WTERMSIG(end.status) != SIGKILL) {
                _exit(2);
            }
            emulators::raise_pending_signal();
            _exit(3);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    // The emulator (the sh become sleep) did not outlive us.
    const pid_t emulator = static_cast<pid_t>(std::stol(log()));
    EXPECT_EQ(kill(emulator, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(HowItEnded, SaysTheStatusOrTheSignal) {
    EXPECT_EQ(emulators::how_it_ended(1 << 8), "exited with status 1");
    EXPECT_EQ(emulators::how_it_ended(SIGSEGV), "was killed by Segmentation fault");

    using Kind = emulators::ProcessEnd::Kind;
    const std::chrono::seconds limit(60);
    EXPECT_EQ(emulators::why_it_did_not_end({Kind::Exited, 0, ""}, "MAME", limit), std::nullopt);
    EXPECT_EQ(emulators::why_it_did_not_end({Kind::WallLimit, SIGKILL, ""}, "MAME", limit),
              "MAME did not end within 60 s and was killed");
    EXPECT_EQ(
        emulators::why_it_did_not_end({Kind::WaitFailed, 0, "No child processes"}, "DOSBox", limit),
        "waiting for DOSBox failed: No child processes");
    EXPECT_EQ(
        emulators::why_it_did_not_end({Kind::NotStarted, 0, "cannot start mame: x"}, "MAME", limit),
        "cannot start mame: x");
}

}  // namespace
