// However the Linux program ends, nothing of it stays behind: a stopping
// signal removes its temporary files before it ends by that signal, and a
// standard output that fails (a closed pipe, a full device) is status 2 with
// the system's reason, never a silent death or a verdict.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/host/subprocess.h"

namespace {

namespace fs = std::filesystem;
using host_test::lines_of;
using host_test::names_in;
using host_test::run_coptest;
using host_test::TempDir;

// Waits until `dir` holds a name beginning with `prefix`.
bool appears(const fs::path& dir, const std::string& prefix) {
    for (int i = 0; i < 2000; ++i) {
        for (const std::string& name : names_in(dir)) {
            if (name.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(ProgramEndings, AStoppingSignalRemovesTheTemporaryFiles) {
    for (const int number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        TempDir dir;
        host_test::Launch launch;
        launch.working_dir = dir.path().string();
        // A run long enough to be stopped while the WAV is being written.
        const host_test::Started started =
            host_test::start_coptest({"--speaker-wav", "x.wav", "--report", "r.json", "--max-ticks",
                                      "100000000", "--", "FAKEFAIL"},
                                     launch);
        ASSERT_TRUE(appears(dir.path(), ".x.wav.")) << strsignal(number);
        kill(started.pid, number);
        const host_test::Outcome run = host_test::wait_for(started, 30);
        EXPECT_EQ(run.status, 128 + number) << strsignal(number) << ": " << run.err;
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{}) << strsignal(number);
    }
}

TEST(ProgramEndings, AFailedStandardOutputIsStatusTwoWithTheSystemsReason) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool closed_pipe;  // else /dev/full
        const char* reason;
    };
    const Case cases[] = {
        {"a run", {"--", "SA"}, true, "Broken pipe"},
        {"--help", {"--help"}, true, "Broken pipe"},
        {"--matrix", {"--matrix"}, true, "Broken pipe"},
        {"--list-fpus", {"--list-fpus"}, true, "Broken pipe"},
        // A verdict is no result when it could not be read.
        {"a failure's verdict",
         {"--verdict-exit-status", "--", "FAKEFAIL"},
         false,
         "No space left on device"},
        {"no coprocessor's verdict",
         {"--verdict-exit-status", "--fpu", "absent", "--", "SA"},
         false,
         "No space left on device"},
        {"the matrix's verdict",
         {"--matrix", "--verdict-exit-status", "--fpu", "div-ulp"},
         false,
         "No space left on device"},
        {"a report on standard output",
         {"--report", "-", "--", "SA"},
         false,
         "No space left on device"},
    };
    for (const Case& c : cases) {
        host_test::Launch launch;
        launch.stdout_reader_gone = c.closed_pipe;
        launch.stdout_path = c.closed_pipe ? "" : "/dev/full";
        const host_test::Outcome run = run_coptest(c.args, launch);
        EXPECT_EQ(run.status, 2) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(std::string("standard output: ") + c.reason), std::string::npos)
            << c.name << ": " << run.err;
    }
}

TEST(ProgramEndings, AClosedPipeUnderScreensEndsTheRunAndLeavesNoTemporaryFile) {
    TempDir dir;
    host_test::Launch launch;
    launch.working_dir = dir.path().string();
    launch.stdout_reader_gone = true;
    // The run stops once nothing reads what it prints: 10^8 ticks would
    // take minutes, and the harness gives it 30 s.
    const host_test::Outcome run =
        run_coptest({"--screens", "--speaker-wav", "x.wav", "--report", "r.json", "--max-ticks",
                     "100000000", "--", "FAKEFAIL"},
                    launch, 30);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("standard output: Broken pipe"), std::string::npos) << run.err;
    // Said once, with no word of a tick limit.
    EXPECT_EQ(run.err.find("limit of 100000000"), std::string::npos) << run.err;
    // The WAV and the report are complete: only standard output failed, and
    // the report says the run was broken off.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"r.json", "x.wav"}));
    EXPECT_NE(host_test::read_file(dir.file("r.json")).find("\"path\": \"interrupted\""),
              std::string::npos);
}

TEST(ProgramEndings, AWavThatWouldPassItsLimitIsToldBeforeTheRun) {
    TempDir dir;
    host_test::Launch launch;
    launch.working_dir = dir.path().string();
    // Stopped at its first key wait: the warning is about what the limit
    // would allow, not what the run did.
    const host_test::Outcome run = run_coptest(
        {"--speaker-wav", "x.wav", "--max-ticks", "900000", "--verdict-exit-status", "--", "SA"},
        launch);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("warning: --speaker-wav x.wav: a WAV file's limit of 13 h 31 min"),
              std::string::npos)
        << run.err;
    const host_test::Outcome short_run = run_coptest(
        {"--speaker-wav", "x.wav", "--max-ticks", "800000", "--verdict-exit-status", "--", "SA"},
        launch);
    EXPECT_EQ(short_run.err.find("warning"), std::string::npos) << short_run.err;
}

TEST(ProgramEndings, ASecondRunOnTheSameOutputsIsRefusedWhileTheFirstWrites) {
    TempDir dir;
    host_test::Launch launch;
    launch.working_dir = dir.path().string();
    fs::create_directory(dir.path() / "shots");
    fs::create_symlink("r.json", dir.path() / "link.json");
    const host_test::Started first =
        host_test::start_coptest({"--report", "r.json", "--speaker-wav", "x.wav", "--max-ticks",
                                  "100000000", "--", "FAKEFAIL"},
                                 launch);
    ASSERT_TRUE(appears(dir.path(), ".x.wav."));
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"--speaker-wav", "x.wav"}, "--speaker-wav x.wav: another coptest is writing it now"},
        // The file a link leads to is the one locked.
        {{"--report", "link.json"}, "--report link.json: another coptest is writing it now"},
        {{"--matrix", "--report", "r.json"}, "--report r.json: another coptest is writing it now"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--", "SA"});
        const host_test::Outcome second = run_coptest(args, launch);
        EXPECT_EQ(second.status, 2) << c.says;
        EXPECT_NE(second.err.find(c.says), std::string::npos) << second.err;
    }
    // Other names in the same folder are free.
    const host_test::Outcome other = run_coptest({"--report", "other.json", "--", "SA"}, launch);
    EXPECT_EQ(other.status, 0) << other.err;

    kill(first.pid, SIGTERM);
    EXPECT_EQ(host_test::wait_for(first, 30).status, 128 + SIGTERM);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"link.json", "other.json", "shots"}));
    const host_test::Outcome after = run_coptest({"--speaker-wav", "x.wav", "--", "SA"}, launch);
    EXPECT_EQ(after.status, 0) << after.err;
}

// The outputs' folder renamed while the run writes: the files are finished
// in it where it went, and nothing of the run stays there or comes back
// under the old name.
TEST(ProgramEndings, AFolderMovedDuringTheRunGetsItsFilesWhereItWent) {
    TempDir dir;
    host_test::Launch launch;
    launch.working_dir = dir.path().string();
    fs::create_directory(dir.path() / "out");
    const host_test::Started started = host_test::start_coptest(
        {"--report", "out/r.json", "--speaker-wav", "out/w.wav", "--screenshot-dir", "out/shots",
         "--max-ticks", "100000000", "--", "FAKEFAIL"},
        launch);
    ASSERT_TRUE(appears(dir.path() / "out", ".w.wav.lock"));
    ASSERT_TRUE(appears(dir.path() / "out", "shots"));
    fs::rename(dir.path() / "out", dir.path() / "moved");
    kill(started.pid, SIGTERM);
    const host_test::Outcome run = host_test::wait_for(started, 30);
    EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
    // Stopped by a signal: the WAV and the report are not written, their
    // temporary files and locks are gone wherever they were.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"moved"});
    EXPECT_EQ(names_in(dir.path() / "moved"), std::vector<std::string>{"shots"});

    // A run that ends by itself (at its tick limit, after about a second)
    // puts its files in the moved folder.
    fs::rename(dir.path() / "moved", dir.path() / "out");
    const host_test::Started finishing =
        host_test::start_coptest({"--report", "out/r.json", "--screenshot-dir", "out/shots",
                                  "--max-ticks", "600000", "--", "FAKEFAIL"},
                                 launch);
    ASSERT_TRUE(appears(dir.path() / "out", ".r.json.lock"));
    fs::rename(dir.path() / "out", dir.path() / "moved");
    const host_test::Outcome finished = host_test::wait_for(finishing, 30);
    EXPECT_EQ(finished.status, 4) << finished.err;
    EXPECT_NE(finished.err.find("limit of 600000 ticks"), std::string::npos) << finished.err;
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"moved"});
    EXPECT_EQ(names_in(dir.path() / "moved"), (std::vector<std::string>{"r.json", "shots"}));
    EXPECT_NE(host_test::read_file(dir.file("moved/r.json")).find("\"max_ticks\": 600000"),
              std::string::npos);
}

// SIGKILL cannot be handled: what it leaves is a lock file, never a
// temporary file (unnamed until it is complete), and the next run that
// writes the same output takes the stale lock and removes it, with any
// temporary file of that output a file system without unnamed files left.
TEST(ProgramEndings, WhatASigkilledRunLeavesTheNextRunRemoves) {
    TempDir dir;
    host_test::Launch launch;
    launch.working_dir = dir.path().string();
    const host_test::Started started = host_test::start_coptest(
        {"--speaker-wav", "x.wav", "--max-ticks", "100000000", "--", "FAKEFAIL"}, launch);
    ASSERT_TRUE(appears(dir.path(), ".x.wav.lock"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a WAV well begun
    kill(started.pid, SIGKILL);
    EXPECT_EQ(host_test::wait_for(started, 30).status, 128 + SIGKILL);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{".x.wav.lock"});

    // As a run on a file system without O_TMPFILE leaves it, and one of
    // another user, which stays.
    std::ofstream(dir.file(".x.wav.Ab12Cd")) << "RIFF";
    std::ofstream(dir.file(".x.wav.theirs")) << "RIFF";
    const bool theirs = chown(dir.file(".x.wav.theirs").c_str(), 1, 1) == 0;  // as root
    const host_test::Outcome next = run_coptest({"--speaker-wav", "x.wav", "--", "SA"}, launch);
    EXPECT_EQ(next.status, 0) << next.err;
    const std::vector<std::string> left = theirs
                                              ? std::vector<std::string>{".x.wav.theirs", "x.wav"}
                                              : std::vector<std::string>{"x.wav"};
    EXPECT_EQ(names_in(dir.path()), left);
}

// Whether `pid` has ended (it is a zombie for us to wait for).
bool ended(pid_t pid) {
    siginfo_t info = {};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// A terminal that nobody reads fills, and the live view's writes block in
// it: a second stopping signal still ends the program at once, with the
// terminal's modes put back and nothing left behind.
TEST(ProgramEndings, ATerminalNobodyReadsCannotHoldTheProgram) {
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        TempDir dir;
        int terminal = -1;
        winsize size{30, 100, 0, 0};
        const pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
        ASSERT_GE(child, 0);
        if (child == 0) {
            setenv("TERM", "xterm", 1);
            if (chdir(dir.path().c_str()) != 0) {
                _exit(126);
            }
            execl(COPTEST_BINARY, COPTEST_BINARY, "--fast", "--report", "r.json", "--", "FAKEFAIL",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        // The terminal's output stopped, as Ctrl-S stops it: the view's next
        // write waits, as it does once a terminal nobody reads is full.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const int far_end = open(ptsname(terminal), O_RDWR | O_NOCTTY);
        ASSERT_GE(far_end, 0);
        tcflow(far_end, TCOOFF);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        kill(child, number);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(child, number);
        bool gone = false;
        for (int i = 0; i < 300 && !gone; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            gone = ended(child);
        }
        EXPECT_TRUE(gone) << strsignal(number) << " twice did not end it";
        if (!gone) {
            kill(child, SIGKILL);
        }
        int status = 0;
        waitpid(child, &status, 0);
        close(far_end);
        close(terminal);
        if (gone) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + number) << status;
        }
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{}) << strsignal(number);
    }
}

}  // namespace
