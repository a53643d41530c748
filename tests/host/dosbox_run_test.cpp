// coptest --dosbox: COPTEST.EXE itself, headless in DOSBox under the harness,
// with the Linux program's key scripts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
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
    // The verdict of the live view, read from the screen DOSBox showed.
    EXPECT_EQ(run.err,
              "coptest: DOSBox: verdict: pass; 8087 present, F marks: none (pass path, tick 4)\n");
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
    for (const std::string& screen : host_test::printed_screens(run.out)) {
        const std::vector<std::string> rows = lines_of(screen);
        if (rows.size() > expected::PROMPT_ROW) {
            const std::string& row = rows[expected::PROMPT_ROW];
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

// A run that waits for a key the script cannot give is stopped at that wait
// (a wait that only the tick limit would end), not at the limit, and says
// what it was waiting for and how to go on, never naming the exit sequence.
TEST(DosboxRun, StoppedRunSaysWhatItWaitedFor) {
    struct Case {
        std::vector<std::string> arguments;
        std::string stop;  // how the message begins
        std::string hint;
        std::string screen;  // a text of the last screen printed
    };
    const std::string in_vain = "coptest: DOSBox: COPTEST.EXE was stopped at tick ";
    const std::string no_more_keys = " with no more keys in the key script, ";
    const std::string final_wait =
        "waiting at \"Press Any Key When Ready\"; to go on, give -- SA or a key such as "
        "--keys '@1 ENTER'";
    const std::string halt_prompt =
        "at the halt prompt, which takes F1 (test again), F10 (the prompt again) or the exit "
        "sequence COPTEST.EXE was built with (its five letters, set at the build by cmake "
        "-DCOPTEST_EXIT_SEQUENCE=LETTERS and kept in the build's CMakeCache.txt), typed as five "
        "keys of --keys";
    const Case cases[] = {
        // No key at all: the final wait, at once rather than at 4000 ticks.
        {{"--dosbox", "--headless"}, in_vain, no_more_keys + final_wait, "Press Any Key"},
        // A key typed ahead is thrown away when the wait begins, as on a PC.
        {{"--dosbox", "--headless", "--keys", "ENTER"},
         in_vain,
         no_more_keys + final_wait,
         "Press Any Key"},
        {{"--dosbox", "--headless", "--", "FAKEFAIL"},
         in_vain,
         no_more_keys + halt_prompt,
         "HAS FAILED"},
        // A key still to come: the run goes on to its tick limit.
        {{"--dosbox", "--headless", "--max-ticks", "60", "--keys", "@300 F1", "--", "FAKEFAIL"},
         "coptest: DOSBox: COPTEST.EXE was stopped at its limit of 60 ticks",
         ", " + halt_prompt,
         "HAS FAILED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const host_test::Outcome run = run_coptest(c.arguments, 90);
        // Stopped, not refused: the verdict the screen shows, then where.
        EXPECT_EQ(run.status, 4);
        ASSERT_EQ(lines_of(run.err).size(), 2u) << run.err;
        EXPECT_EQ(run.err.rfind("coptest: DOSBox: verdict: ", 0), 0u) << run.err;
        EXPECT_EQ(lines_of(run.err)[1].rfind(c.stop, 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.hint), std::string::npos) << run.err;
        EXPECT_NE(run.out.find(c.screen), std::string::npos) << run.out;
        EXPECT_EQ(run.err.find(std::string(EXIT_SEQUENCE, EXIT_SEQUENCE_LENGTH)),
                  std::string::npos);
    }
}

// The DOS-side harness holds 32 keys: a 33rd is refused before the emulator
// starts, with the limit named in the words of --keys.
TEST(DosboxRun, AScriptLongerThanTheHarnessHoldsIsRefusedWithItsLimit) {
    std::string keys = "@1";
    for (unsigned i = 0; i < 33; ++i) {
        keys += " x";
    }
    for (const char* emulator : {"--dosbox", "--mame"}) {
        SCOPED_TRACE(emulator);
        const host_test::Outcome run = run_coptest({emulator, "--headless", "--keys", keys}, 30);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err,
                  "coptest: --keys gives 33 keys; --dosbox and --mame take at most 32, as many as "
                  "their DOS-side harness holds (see --help)\n");
    }
}

// The harness puts keys into the BIOS's 15-key buffer as the simulated PC
// does: twenty typed ahead leave five out, and the run says so.
TEST(DosboxRun, KeysTheFullBufferDropsAreReported) {
    const host_test::Outcome run =
        run_coptest({"--dosbox", "--headless", "--quiet", "--keys",
                     "a b c d e f g h i j k l m n o p q r s t", "--", "SA"},
                    90);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              "coptest: DOSBox: the BIOS keyboard buffer holds 15 keys and was full: 5 keys of "
              "--keys dropped; spread them over more ticks\n");
}

// A DISPLAY that names no X server that answers (gone, not forwarded) gets
// the headless run and a word why, and DOSBox never draws in our terminal.
TEST(DosboxRun, DisplayThatCannotOpenGivesTheHeadlessRun) {
    // A display number with no local server socket.
    unsigned number = 99;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) {
        ++number;
    }
    const std::string display = ":" + std::to_string(number);
    const host_test::Outcome run =
        host_test::run_coptest_in({{"DISPLAY", display}, {"WAYLAND_DISPLAY", std::nullopt}},
                                  {"--dosbox", "--quiet", "--", "SA"}, 30);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "coptest: no DOSBox window (cannot open the X display '" + display +
                           "'); COPTEST.EXE runs headless, as with --headless\n");
    EXPECT_EQ(run.out,
              expected::join(expected::pass_screen("UNKNOWN TYPE", expected::Kind::C8087, true)) +
                  "DOS return code 0\n");
}

// Where an X server answers, DOSBox opens its window there and draws nothing
// in our terminal, and a stopping signal ends it and its run folder with
// coptest; a window that fails ends the run cleanly. Run only where Xvfb (an
// X server without a screen) is installed.
TEST(DosboxRun, WindowOnAnXServerLeavesOurOutputAlone) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) {
        GTEST_SKIP() << "no Xvfb here to serve a window";
    }
    unsigned number = 157;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
           std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) {
        ++number;
    }
    const std::string display = ":" + std::to_string(number);
    const auto start = [](const std::vector<std::string>& command,
                          const host_test::Environment& environment, const std::string& out,
                          const std::string& err) {
        const pid_t pid = fork();
        if (pid == 0) {
            for (const auto& [name, value] : environment) {
                setenv(name.c_str(), value->c_str(), 1);
            }
            dup2(open("/dev/null", O_RDONLY), STDIN_FILENO);
            dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
            dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
            std::vector<char*> argv;
            for (const std::string& word : command) {
                argv.push_back(const_cast<char*>(word.c_str()));
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        return pid;
    };
    host_test::TempDir dir;
    // Xvfb as xvfb-run starts it: it starts afresh whenever its last client
    // hangs up, so coptest's own look at the display must not be the last
    // before DOSBox connects.
    const pid_t server = start({"/usr/bin/Xvfb", display, "-nolisten", "tcp"}, {},
                               dir.file("x.out"), dir.file("x.err"));
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::filesystem::path temporary = dir.path() / "tmp";
    std::filesystem::create_directory(temporary);
    const pid_t coptest = start({COPTEST_BINARY, "--dosbox", "--", "SA"},
                                {{"DISPLAY", display}, {"TMPDIR", temporary.string()}},
                                dir.file("out"), dir.file("err"));
    // Long enough for DOSBox to start and run COPTEST.EXE in its window.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const bool run_folder_made = !std::filesystem::is_empty(temporary);
    kill(coptest, SIGTERM);
    int status = 0;
    waitpid(coptest, &status, 0);

    // A DOSBox whose window fails anyway (here a script that draws and
    // fails as a DOSBox without its video driver would) ends the run with
    // the end of its log, its escape bytes made harmless.
    const std::filesystem::path fake = dir.path() / "bin";
    std::filesystem::create_directory(fake);
    {
        std::ofstream script(fake / "dosbox");
        script << "#!/bin/sh\nprintf '\\033[2J\\033[Hdrawn\\n'\n"
               << "echo \"Exit to error: Can't init SDL\"\nexit \"$EXIT\"\n";
    }
    std::filesystem::permissions(fake / "dosbox", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    // DOSBox says "Exit to error" and exits with status 0; a crash is a status.
    for (const auto& [exit_status, reason] :
         {std::pair{"0", "it said \"Exit to error\""}, std::pair{"1", "it exited with status 1"}}) {
        const host_test::Outcome failed =
            host_test::run_coptest_in({{"DISPLAY", display},
                                       {"TMPDIR", temporary.string()},
                                       {"EXIT", exit_status},
                                       {"PATH", fake.string() + ":" + (path ? path : "")}},
                                      {"--dosbox", "--", "SA"}, 20);
        EXPECT_EQ(failed.status, 2);
        EXPECT_EQ(failed.out, "");
        EXPECT_EQ(failed.err,
                  "coptest: COPTEST.EXE runs in a DOSBox window; close it to end\n"
                  "coptest: DOSBox failed in its window (" +
                      std::string(reason) +
                      "); --dosbox --headless runs COPTEST.EXE without one. The end "
                      "of its log:\n"
                      "\\x1B[2J\\x1B[Hdrawn\nExit to error: Can't init SDL\n\n");
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);

    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_TRUE(run_folder_made);
    EXPECT_TRUE(std::filesystem::is_empty(temporary));
    EXPECT_EQ(host_test::read_file(dir.file("out")), "");
    EXPECT_EQ(host_test::read_file(dir.file("err")),
              "coptest: COPTEST.EXE runs in a DOSBox window; close it to end\n");
}

// What DOSBox writes goes to its log, and the end of the log that a failed
// run shows has its escape bytes written out: a DOSBox that draws in the
// terminal (here a script in its place) cannot reach it.
TEST(DosboxRun, DosboxOutputNeverReachesTheTerminalRaw) {
    host_test::TempDir dir;
    {
        std::ofstream script(dir.file("dosbox"));
        script << "#!/bin/sh\nprintf '\\033[2J\\033[Hdrawn\\n'\nprintf '\\033[31merror\\n' >&2\n"
               << "exit 1\n";
    }
    std::filesystem::permissions(dir.file("dosbox"), std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    const host_test::Outcome run =
        host_test::run_coptest_in({{"PATH", dir.path().string() + ":" + (path ? path : "")}},
                                  {"--dosbox", "--headless", "--", "SA"}, 30);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("coptest: DOSBox: DOSBox exited with status 1", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("\\x1B[2J\\x1B[Hdrawn\n\\x1B[31merror\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
}

// A run folder that something else removes while DOSBox runs is named as
// the cause, not hidden behind the report that never came back (here a
// script in DOSBox's place removes it, as another program's sweep of the
// temporary folder would).
TEST(DosboxRun, RunFolderRemovedUnderDosboxIsNamedAsTheCause) {
    host_test::TempDir dir;
    const std::filesystem::path bin = dir.path() / "bin", temporary = dir.path() / "tmp";
    std::filesystem::create_directory(bin);
    std::filesystem::create_directory(temporary);
    std::ofstream(bin / "dosbox") << "#!/bin/sh\nrm -rf \"$HOME\"\necho removed\n";
    std::filesystem::permissions(bin / "dosbox", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    const host_test::Outcome run = host_test::run_coptest_in(
        {{"PATH", bin.string() + ":" + (path ? path : "")}, {"TMPDIR", temporary.string()}},
        {"--dosbox", "--headless", "--", "SA"}, 30);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    const std::string folder =
        "coptest: DOSBox: DOSBox's run folder " + temporary.string() + "/coptest-dosbox-";
    EXPECT_EQ(run.err.rfind(folder, 0), 0u) << run.err;
    const std::string cause =
        " was removed while DOSBox ran, by something other than this coptest; what DOSBox wrote "
        "there is gone\n";
    EXPECT_EQ(run.err.size(), folder.size() + 6 + cause.size()) << run.err;
    EXPECT_NE(run.err.find(cause), std::string::npos) << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(temporary));
}

// What would make the run fail is found before DOSBox starts, and named.
TEST(DosboxRun, WhatCannotWorkIsRefusedBeforeDosboxStarts) {
    host_test::TempDir dir;
    // The first 4 KiB of a Linux program: DOS would run it as a .COM image,
    // which jumps into its bytes and hangs until the wall limit.
    {
        std::ifstream in(COPTEST_BINARY, std::ios::binary);
        std::ofstream out(dir.file("ELF.EXE"), std::ios::binary);
        std::vector<char> bytes(4096);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.write(bytes.data(), in.gcount());
    }
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> tmpdir;  // none: as the test has it
        std::string said;
    };
    const Case cases[] = {
        {{"--harness-exe", dir.file("ELF.EXE")},
         std::nullopt,
         "coptest: '" + dir.file("ELF.EXE") + "' is not an MS-DOS executable (no MZ header)\n"},
        {{"--harness-exe", dir.file("NONE.EXE")},
         std::nullopt,
         "coptest: --harness-exe: no file '" + dir.file("NONE.EXE") + "'\n"},
        {{},
         "/nonexistent",
         "coptest: cannot make a folder for DOSBox: no temporary folder (TMPDIR is "
         "'/nonexistent'): No such file or directory\n"},
    };
    // DOSBox overflows a buffer on a run folder's name past its limit.
    const std::string long_tmpdir = dir.file(std::string(220, 't'));
    std::filesystem::create_directory(long_tmpdir);
    const Case long_case = {
        {},
        long_tmpdir,
        "coptest: cannot make a folder for DOSBox: the temporary folder's name (TMPDIR) is " +
            std::to_string(long_tmpdir.size()) +
            " bytes long, and DOSBox fails on a folder name of more than 230 bytes; give a "
            "TMPDIR of at most 208\n"};
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.push_back(long_case);
    for (const Case& c : all) {
        SCOPED_TRACE(c.said);
        host_test::Environment environment;
        if (c.tmpdir) {
            environment.emplace_back("TMPDIR", c.tmpdir);
        }
        std::vector<std::string> arguments = {"--dosbox", "--headless"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.insert(arguments.end(), {"--", "SA"});
        const auto started = std::chrono::steady_clock::now();
        const host_test::Outcome run = host_test::run_coptest_in(environment, arguments, 30);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.said);
        EXPECT_EQ(run.out, "");
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    }
}

// --screens shows the screen each mode set leaves between the program's
// screens, as the simulated PC does: for SA the cleared screen, the pass
// screen and the cleared screen again (the simulated PC shows its own DOS
// prompt before them).
TEST(DosboxRun, ScreensShowTheClearedScreensBetween) {
    const host_test::Outcome run =
        run_coptest({"--dosbox", "--headless", "--screens", "--", "SA"}, 90);
    EXPECT_EQ(run.status, 0) << run.err;
    // One form of header for every run, the emulator named once above them.
    EXPECT_EQ(lines_of(run.out).front(), "--- DOSBox, ticks as its PC counts them ---");
    const std::vector<std::string> screens = host_test::printed_screens(run.out);
    const std::string cleared = expected::join(std::vector<std::string>(25, ""));
    const std::vector<std::string> wanted = {
        cleared, expected::join(expected::pass_screen("UNKNOWN TYPE", expected::Kind::C8087, true)),
        cleared};
    EXPECT_EQ(screens, wanted) << run.out;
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
    for (const int number : {SIGTERM, SIGHUP, SIGQUIT}) {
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

// SIGKILL leaves the run folder (nothing can remove it then), but DOSBox
// dies with coptest, and the next run removes the folder its lock no longer
// holds.
TEST(DosboxRun, ARunKilledBySigkillTakesDosboxAlongAndTheNextRunTidiesUp) {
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
    kill(started.pid, SIGKILL);
    EXPECT_EQ(host_test::wait_for(started, 30).status, 128 + SIGKILL);
    for (const pid_t child : children) {
        bool gone = false;
        for (int i = 0; i < 500 && !gone; ++i) {
            const std::string stat =
                host_test::read_file("/proc/" + std::to_string(child) + "/stat");
            gone = stat.empty() || stat.find(") Z") != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(gone) << "DOSBox " << child << " outlived coptest";
    }
    const std::vector<std::string> left = host_test::names_in(dir.path());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind("coptest-dosbox-", 0), 0u) << left[0];

    const host_test::Outcome next = host_test::run_coptest_in(
        {{"TMPDIR", dir.path().string()}}, {"--dosbox", "--headless", "--", "SA"}, 60);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(host_test::names_in(dir.path()), std::vector<std::string>{});
}

}  // namespace
