// How DOSBox and MAME are started: cut off from the user's display and
// settings, their output in a log, killed at the wall limit. /bin/sh stands in
// for the emulator.
#include "base/message_text.h"
#include "emulators/process/headless_process.h"
#include "emulators/process/run_folders.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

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

// A window on the user's display: DISPLAY and HOME stay, SDL may use X only
// (never a terminal driver), and our input and output are still not given.
TEST_F(HeadlessProcess, WindowKeepsTheDisplayButNeverOurTerminal) {
    setenv("DISPLAY", ":7", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    const char* home = std::getenv("HOME");
    emulators::HeadlessLaunch launch =
        shell("echo home=$HOME display=$DISPLAY video=$SDL_VIDEODRIVER; read line && echo stdin");
    launch.window = true;
    launch.wall_limit = std::chrono::seconds(0);  // none: the user closes the window
    const emulators::ProcessEnd end = emulators::run_headless(launch);
    unsetenv("DISPLAY");
    unsetenv("SDL_VIDEODRIVER");

    ASSERT_EQ(end.kind, emulators::ProcessEnd::Kind::Exited) << end.error;
    EXPECT_EQ(log(), "home=" + std::string(home ? home : "") + " display=:7 video=x11\n");
}

// The run folder is made in TMPDIR, and a TMPDIR that is not there is said.
TEST_F(HeadlessProcess, RunFolderComesFromTmpdirOrSaysWhyNot) {
    const char* old = std::getenv("TMPDIR");
    const std::string kept = old ? old : "";
    setenv("TMPDIR", folder_.c_str(), 1);
    std::string error;
    const fs::path made = emulators::make_run_folder("DOSBox", error);
    setenv("TMPDIR", (folder_ / "none").c_str(), 1);
    std::string missing_error;
    const fs::path missing = emulators::make_run_folder("MAME", missing_error);
    if (old) {
        setenv("TMPDIR", kept.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }

    EXPECT_EQ(error, "");
    EXPECT_EQ(made.parent_path(), folder_);
    EXPECT_EQ(made.filename().string().rfind("coptest-dosbox-", 0), 0u) << made;
    EXPECT_TRUE(fs::is_directory(made));
    EXPECT_TRUE(missing.empty());
    EXPECT_EQ(missing_error, "cannot make a folder for MAME: no temporary folder (TMPDIR is '" +
                                 (folder_ / "none").string() + "'): No such file or directory");
}

// A folder is swept only when it holds the run mark and nobody holds its
// lock: a dead run's. A folder without the mark (an older coptest's, which
// never locks its folder) is left alone, though it looks unlocked, since its
// run may be alive: removing it made that run fail with "the harness wrote no
// SEEN.BIN".
TEST_F(HeadlessProcess, OnlyMarkedFoldersOfDeadRunsAreSwept) {
    const char* old = std::getenv("TMPDIR");
    const std::string kept = old ? old : "";
    setenv("TMPDIR", folder_.c_str(), 1);
    // A run that ended without removing its folder, as SIGKILL leaves it.
    int made[2];
    ASSERT_EQ(pipe(made), 0);
    const pid_t dead_run = fork();
    if (dead_run == 0) {
        std::string error;
        const std::string path = emulators::make_run_folder("DOSBox", error).string();
        (void)!write(made[1], path.data(), path.size());
        _exit(0);
    }
    close(made[1]);
    char path[4096];
    const ssize_t got = read(made[0], path, sizeof path);
    close(made[0]);
    waitpid(dead_run, nullptr, 0);
    ASSERT_GT(got, 0);
    const fs::path dead(std::string(path, static_cast<std::size_t>(got)));
    EXPECT_TRUE(fs::exists(dead / ".coptest-run"));
    const fs::path unmarked = folder_ / "coptest-dosbox-Old123";
    fs::create_directory(unmarked);
    std::ofstream(unmarked / "SEEN.BIN") << "still being written";
    std::string error;
    const fs::path live = emulators::make_run_folder("DOSBox", error);
    const fs::path next = emulators::make_run_folder("DOSBox", error);
    if (old) {
        setenv("TMPDIR", kept.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }

    EXPECT_FALSE(fs::exists(dead)) << "a dead run's folder stays";
    EXPECT_TRUE(fs::exists(unmarked / "SEEN.BIN")) << "an unmarked folder was swept";
    EXPECT_TRUE(fs::exists(live / ".coptest-run")) << "a live run's folder was swept";
    // Emptied for the next launch, a folder keeps its mark.
    std::ofstream(next / "RUN.BIN") << "script";
    EXPECT_FALSE(emulators::empty_run_folder(next));
    EXPECT_EQ(std::distance(fs::directory_iterator(next), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::exists(next / ".coptest-run"));
    emulators::remove_run_folder(live);
    emulators::remove_run_folder(next);
}

// A run folder that something else removes, or puts another folder in the
// place of, while the emulator runs is said first, whatever the emulator
// did next: its files are gone, so it fails or waits to its wall limit.
TEST_F(HeadlessProcess, RunFolderRemovedMeanwhileIsTheCauseGiven) {
    const fs::path home = folder_ / "home";
    fs::create_directory(home);
    struct Case {
        std::string command;
        bool lost;
    };
    const Case cases[] = {
        {"rm -rf \"$HOME\"", true},
        {"rm -rf \"$HOME\" && mkdir \"$HOME\" && exit 3", true},
        {"rm -rf \"$HOME\"; exec sleep 60", true},
        {"rm -rf \"$HOME\"/*", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        fs::create_directories(home);
        emulators::HeadlessLaunch launch = shell(c.command);
        launch.folder = home;
        launch.wall_limit = std::chrono::seconds(1);
        const emulators::ProcessEnd end = emulators::run_headless(launch);
        EXPECT_EQ(end.lost_folder, c.lost ? home : fs::path());
        const std::optional<std::string> why =
            emulators::why_it_did_not_end(end, "DOSBox", launch.wall_limit);
        if (c.lost) {
            EXPECT_EQ(why, "DOSBox's run folder " + home.string() +
                               " was removed while DOSBox ran, by something other than this "
                               "coptest; what DOSBox wrote there is gone");
        } else {
            EXPECT_EQ(why, std::nullopt);
        }
    }
}

// No window where DISPLAY is unset or names a display nobody serves; asked
// well inside the time allowed.
TEST(CheckWindow, NamesTheDisplayThatCannotOpen) {
    const char* old = std::getenv("DISPLAY");
    const std::string kept = old ? old : "";
    unsetenv("DISPLAY");
    const std::optional<std::string> unset =
        emulators::check_window(std::chrono::seconds(3)).why_not;
    unsigned number = 99;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(number))) {
        ++number;
    }
    const std::string display = ":" + std::to_string(number);
    setenv("DISPLAY", display.c_str(), 1);
    const auto started = std::chrono::steady_clock::now();
    const std::optional<std::string> nobody =
        emulators::check_window(std::chrono::seconds(3)).why_not;
    const auto took = std::chrono::steady_clock::now() - started;
    if (old) {
        setenv("DISPLAY", kept.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }

    EXPECT_EQ(unset, "DISPLAY is not set");
    // Either the X library said no, or the machine has none to ask with.
    ASSERT_TRUE(nobody.has_value());
    EXPECT_TRUE(*nobody == "cannot open the X display '" + display + "'" ||
                *nobody == "no X library (libX11.so.6) to open the X display '" + display + "'")
        << *nobody;
    EXPECT_LT(took, std::chrono::seconds(3));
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

// Whether `pid` runs (a zombie that nobody reaps counts as gone).
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    const std::size_t after_name = line.rfind(')');
    return after_name != std::string::npos && line.substr(after_name + 2, 1) != "Z";
}

// SIGKILL cannot be handled: the emulator dies with coptest because the
// kernel kills it, and it has a process group of its own for coptest to kill.
TEST_F(HeadlessProcess, TheEmulatorDiesWithCoptestEvenBySigkill) {
    const emulators::HeadlessLaunch launch = shell("echo $$; exec sleep 30");
    const pid_t coptest = fork();
    if (coptest == 0) {
        emulators::run_headless(launch);
        _exit(0);
    }
    ASSERT_GT(coptest, 0);
    pid_t emulator = 0;
    for (int i = 0; i < 500 && emulator == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string said = log();
        if (!said.empty() && said.back() == '\n') {
            emulator = static_cast<pid_t>(std::stol(said));
        }
    }
    ASSERT_GT(emulator, 0);
    EXPECT_EQ(getpgid(emulator), emulator);
    kill(coptest, SIGKILL);
    waitpid(coptest, nullptr, 0);
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = !running(emulator);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone) << "the emulator outlived coptest's SIGKILL";
    if (!gone) {
        kill(emulator, SIGKILL);
    }
}

TEST(Printable, WritesOutEveryControlByteButTheLineFeed) {
    EXPECT_EQ(host::shown_lines("\x1b]2;x\a\tok\r\n\x7f\x01 \xc3\xa9"),
              "\\x1B]2;x\\x07\\x09ok\\x0D\n\\x7F\\x01 \xc3\xa9");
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
