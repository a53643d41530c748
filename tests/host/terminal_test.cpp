// The Linux program in a real terminal: tmux runs it in a pane, types on its
// keyboard and reads back what the pane shows.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "prompt/halt_prompt.h"
#include "tests/host/subprocess.h"
#include "tests/support/expected_screens.h"

namespace {

using namespace std::chrono_literals;
using host_test::TempDir;

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

// Runs a shell command and returns what it printed.
std::string shell(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return out;
    }
    char buffer[4096];
    std::size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, got);
    }
    pclose(pipe);
    return out;
}

// A tmux server of its own with one pane that runs a script: the terminal
// modes are saved, coptest runs, its exit status is shown and the modes are
// compared with those found before. With a job-control shell, the pane runs
// an interactive shell and the script is typed into it, as a job.
class TmuxPane {
  public:
    enum class Shell { None, JobControl };

    TmuxPane(const std::string& coptest_args, unsigned columns = 100, unsigned rows = 30,
             const std::string& environment = "", const std::string& program = COPTEST_BINARY,
             Shell shell = Shell::None) {
        socket_ = "coptest-test-" + std::to_string(getpid()) + "-" + std::to_string(++count_);
        const std::string script = dir_.file("run.sh");
        std::ofstream(script) << "stty -g > " << quoted(dir_.file("before")) << "\n"
                              << environment << " sh -c 'echo $$ > " << dir_.file("pid")
                              << "; exec \"$0\" \"$@\"' " << program << " " << coptest_args
                              << " 2> " << quoted(dir_.file("stderr")) << "\n"
                              << "echo \"coptest exit status $?\"\n"
                              << "stty -g > " << quoted(dir_.file("after")) << "\n"
                              << "cmp -s " << quoted(dir_.file("before")) << " "
                              << quoted(dir_.file("after"))
                              << " && echo 'terminal modes restored'\n"
                              << (shell == Shell::None ? "sleep 600\n" : "");
        const std::string command = shell == Shell::None ? "sh " + script : "sh -i";
        tmux("-f /dev/null new-session -d -x " + std::to_string(columns) + " -y " +
             std::to_string(rows) + " -s test " +
             quoted("env LANG=C.UTF-8 SDL_AUDIODRIVER=dummy PS1='$ ' " + command));
        if (shell == Shell::JobControl) {
            keys(quoted("sh " + script) + " Enter");
        }
    }
    ~TmuxPane() { tmux("kill-server"); }

    std::string capture() { return tmux("capture-pane -p -t test"); }
    // With the colours and attributes as escape sequences.
    std::string capture_attributes() { return tmux("capture-pane -p -e -t test"); }
    void keys(const std::string& keys) { tmux("send-keys -t test " + keys); }
    std::string stderr_text() { return host_test::read_file(dir_.file("stderr")); }
    // The terminal modes as the script found them before coptest started.
    std::string modes_before() { return host_test::read_file(dir_.file("before")); }
    void resize(unsigned columns, unsigned rows) {
        tmux("resize-window -t test -x " + std::to_string(columns) + " -y " + std::to_string(rows));
    }
    // The process id of coptest in the pane.
    pid_t pid() {
        return static_cast<pid_t>(std::atoi(host_test::read_file(dir_.file("pid")).c_str()));
    }

    // Row `row` of the pane, trailing spaces removed.
    std::string row(unsigned row) {
        const std::vector<std::string> rows = host_test::lines_of(capture());
        std::string text = row < rows.size() ? rows[row] : "";
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        return text;
    }

    // Waits until row `row` holds text (`shown`) or is blank (not `shown`),
    // and returns it; empty after `timeout`.
    std::string wait_for_row(unsigned row_number, bool shown,
                             std::chrono::milliseconds timeout = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string text = row(row_number);
            if (!text.empty() == shown) {
                return shown ? text : " ";
            }
            std::this_thread::sleep_for(20ms);
        }
        return "";
    }

    // Waits until the pane shows `text`; false after `timeout`.
    bool wait_for(const std::string& text, std::chrono::milliseconds timeout = 15s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (capture().find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

  private:
    std::string tmux(const std::string& args) {
        return shell("tmux -L " + socket_ + " " + args + " 2>/dev/null");
    }

    static inline unsigned count_ = 0;
    TempDir dir_;
    std::string socket_;
};

std::string typed_exit_sequence() {
    std::string keys;
    for (unsigned i = 0; i < EXIT_SEQUENCE_LENGTH; ++i) {
        keys += std::string(" ") + char(EXIT_SEQUENCE[i] + ('a' - 'A'));
    }
    return keys;
}

TEST(Terminal, PassPathWaitsForAKeyAndGivesTheTerminalBack) {
    // --sound complains on stderr unless SDL loads and its (dummy) device opens.
    TmuxPane pane("--sound");
    ASSERT_TRUE(pane.wait_for("Press Any Key When Ready")) << pane.capture();
    const std::string screen = pane.capture();
    // The frame's glyphs and every row as the PC shows them.
    const std::vector<std::string> rows = host_test::lines_of(screen);
    const std::vector<std::string> want =
        expected::pass_screen("MOLTRIX (386)", expected::Kind::C80387, false);
    ASSERT_GE(rows.size(), want.size());
    for (unsigned r = 0; r < want.size(); ++r) {
        std::string row = rows[r];
        while (!row.empty() && row.back() == ' ') {
            row.pop_back();
        }
        EXPECT_EQ(row, want[r]) << "row " << r;
    }
    // It keeps waiting, in real time, until a key comes.
    std::this_thread::sleep_for(1500ms);
    EXPECT_NE(pane.capture().find("Press Any Key When Ready"), std::string::npos);
    pane.keys("Enter");
    ASSERT_TRUE(pane.wait_for("coptest exit status 0")) << pane.capture();
    EXPECT_TRUE(pane.wait_for("terminal modes restored", 5s)) << pane.capture();
    // The screen the operator last saw stays on the normal screen, with the verdict.
    const std::vector<std::string> left = host_test::lines_of(pane.capture());
    ASSERT_GE(left.size(), want.size() + 1);
    for (unsigned r = 0; r < want.size(); ++r) {
        EXPECT_EQ(left[r].substr(0, left[r].find_last_not_of(' ') + 1), want[r]) << "row " << r;
    }
    EXPECT_NE(pane.capture().find("coptest: verdict: pass; 80387 present, F marks: none"),
              std::string::npos)
        << pane.capture();
    EXPECT_EQ(pane.stderr_text(), "");
}

TEST(Terminal, RunShLeavesThePassScreenAndAVerdict) {
    // The README's first example on the simulated PC, as a user runs it.
    TmuxPane pane("-- SA", 100, 30, "", quoted(std::string(PROJECT_SOURCE_DIR) + "/run.sh"));
    ASSERT_TRUE(pane.wait_for("coptest exit status 0", 120s)) << pane.capture();
    EXPECT_TRUE(pane.wait_for("terminal modes restored", 5s)) << pane.capture();
    const std::string left = pane.capture();
    const std::vector<std::string> want =
        expected::pass_screen("MOLTRIX (386)", expected::Kind::C80387, true);
    for (const std::string& row : want) {
        if (!row.empty()) {
            EXPECT_NE(left.find(row), std::string::npos) << row << "\n" << left;
        }
    }
    EXPECT_NE(left.find("coptest: verdict: pass; 80387 present, F marks: none (pass path"),
              std::string::npos)
        << left;
    EXPECT_EQ(pane.stderr_text(), "");
}

TEST(Terminal, HaltPromptBlinksInRealTimeAndTheExitSequenceEndsIt) {
    TmuxPane pane("-- FAKEFAIL");
    ASSERT_TRUE(pane.wait_for("UNIT FAILURE - TESTING HAS BEEN HALTED!")) << pane.capture();
    const auto failure_seen = std::chrono::steady_clock::now();
    ASSERT_TRUE(pane.wait_for("F1 - RESTART TEST         F10 - MONITOR", 5s)) << pane.capture();
    // One blink cycle is 20 ticks, about 1.1 s of real time.
    const auto cycle = std::chrono::steady_clock::now() - failure_seen;
    EXPECT_GT(cycle, 700ms);
    EXPECT_LT(cycle, 2500ms);

    pane.keys(typed_exit_sequence());
    ASSERT_TRUE(pane.wait_for("coptest exit status 0")) << pane.capture();
    EXPECT_TRUE(pane.wait_for("terminal modes restored", 5s)) << pane.capture();
    // What was left on screen: the failure text, and the verdict after it.
    EXPECT_NE(pane.capture().find("80387 PROCESSOR HAS FAILED CALCULATION TEST!!"),
              std::string::npos)
        << pane.capture();
    EXPECT_NE(pane.capture().find("coptest: verdict: fake failure (FAKEFAIL)"), std::string::npos)
        << pane.capture();
    EXPECT_EQ(pane.stderr_text(), "");
}

TEST(Terminal, FunctionKeysReachTheHaltPrompt) {
    TempDir dir;
    const std::string report = dir.file("report.json");
    TmuxPane pane("--report " + quoted(report) + " -- FAKEFAIL");
    const unsigned prompt_row = expected::PROMPT_ROW;
    const std::string failure = expected::prompt_failure_line();
    // A key pressed while the failure message shows is read as that cycle
    // ends. Without it the choice message would come next; after F10 (the
    // prompt again) and after F1 (a restart run) the prompt starts afresh,
    // with the failure message.
    for (const char* key : {"F10", "F1"}) {
        SCOPED_TRACE(key);
        ASSERT_EQ(pane.wait_for_row(prompt_row, true, 15s), failure) << pane.capture();
        pane.keys(key);
        ASSERT_EQ(pane.wait_for_row(prompt_row, false), " ") << pane.capture();
        ASSERT_EQ(pane.wait_for_row(prompt_row, true), failure) << pane.capture();
    }
    pane.keys(typed_exit_sequence());
    ASSERT_TRUE(pane.wait_for("coptest exit status 0", 10s)) << pane.capture();
    const nlohmann::json r = nlohmann::json::parse(host_test::read_file(report));
    EXPECT_EQ(r["runs"], 2);
    EXPECT_EQ(r["ending"]["path"], "exit sequence");
    EXPECT_EQ(r["view"]["terminal"], true);
    EXPECT_EQ(r["view"]["real_time"], true);
}

TEST(Terminal, CtrlCStopsQuietlyAndRestoresTheTerminal) {
    TmuxPane pane("-- FAKEFAIL");
    ASSERT_TRUE(pane.wait_for("UNIT FAILURE")) << pane.capture();
    pane.keys("C-c");
    ASSERT_TRUE(pane.wait_for("coptest exit status 130")) << pane.capture();
    EXPECT_TRUE(pane.wait_for("terminal modes restored", 5s)) << pane.capture();
    EXPECT_EQ(pane.stderr_text(), "");
    // Broken off: nothing of the PC's screen is left behind, and no verdict.
    EXPECT_EQ(pane.capture().find("UNIT FAILURE"), std::string::npos);
    EXPECT_EQ(pane.capture().find("80387"), std::string::npos);
    EXPECT_EQ(pane.capture().find("verdict"), std::string::npos);
}

TEST(Terminal, AnUnknownTerminalOrOneThatCannotPlaceTheCursorRunsHeadlessInEveryRespect) {
    struct Case {
        const char* term;
        const char* notice;
    };
    // dumb is what an editor's shell buffer and some CI logs set: it has
    // neither cursor addressing nor a clear screen.
    const Case cases[] = {
        {"no-such-terminal", "this terminal (TERM=no-such-terminal) is not known"},
        {"dumb", "this terminal (TERM=dumb) cannot place the cursor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        TempDir dir;
        const std::string report = dir.file("r.json");
        TmuxPane pane("--report " + quoted(report) + " -- FAKEFAIL", 100, 30,
                      std::string("TERM=") + c.term);
        // Virtual time, stopped at the halt prompt as headless runs stop, and
        // the screen printed.
        ASSERT_TRUE(pane.wait_for("coptest exit status 4", 30s)) << pane.capture();
        EXPECT_NE(pane.capture().find("FAILED CALCULATION TEST"), std::string::npos)
            << pane.capture();
        const std::string err = pane.stderr_text();
        EXPECT_EQ(std::regex_search(err, std::regex(std::string(c.term) + "[^]*" + c.term)), false)
            << err;
        EXPECT_EQ(
            err.rfind(std::string("coptest: ") + c.notice + "; running headless instead\n", 0), 0u)
            << err;
        const nlohmann::json r = nlohmann::json::parse(host_test::read_file(report));
        EXPECT_EQ(r["view"]["terminal"], false);
        EXPECT_EQ(r["view"]["real_time"], false);
        EXPECT_EQ(r["ending"]["path"], "key never comes");
        EXPECT_EQ(r["ending"]["ticks"], 11);
    }
}

TEST(Terminal, SigtermRestoresTheTerminal) {
    TmuxPane pane("-- FAKEFAIL");
    ASSERT_TRUE(pane.wait_for("UNIT FAILURE")) << pane.capture();
    const pid_t pid = pane.pid();
    ASSERT_GT(pid, 0);
    const bool signalled = kill(pid, SIGTERM) == 0;
    ASSERT_TRUE(signalled);
    ASSERT_TRUE(pane.wait_for("coptest exit status 143")) << pane.capture();
    EXPECT_TRUE(pane.wait_for("terminal modes restored", 5s)) << pane.capture();
    EXPECT_EQ(pane.stderr_text(), "");
}

TEST(Terminal, ColoursFollowTheAttributesAndNoColorLeavesThemOut) {
    // Colour as tmux reports it: 30-37 and 90-97 foreground, 40-47 background.
    const std::regex colour("\x1b\\[(3[0-7]|4[0-7]|9[0-7])m");
    {
        TmuxPane pane("");
        ASSERT_TRUE(pane.wait_for("Press Any Key When Ready")) << pane.capture();
        const std::vector<std::string> rows = host_test::lines_of(pane.capture_attributes());
        ASSERT_GE(rows.size(), 5u);
        // The frame black on light grey, the report bright white on black.
        EXPECT_EQ(rows[0].rfind("\x1b[30m\x1b[47m", 0), 0u) << rows[0];
        EXPECT_TRUE(rows[4].find("\x1b[97m") != std::string::npos ||
                    rows[4].find("\x1b[1m") != std::string::npos)
            << rows[4];
        pane.keys("Enter");
        ASSERT_TRUE(pane.wait_for("coptest exit status 0")) << pane.capture();
    }
    {
        TmuxPane pane("", 100, 30, "NO_COLOR=1");
        ASSERT_TRUE(pane.wait_for("Press Any Key When Ready")) << pane.capture();
        const std::string shown = pane.capture_attributes();
        EXPECT_FALSE(std::regex_search(shown, colour)) << shown;
        // The frame's light background as reverse video.
        EXPECT_EQ(host_test::lines_of(shown)[0].rfind("\x1b[7m", 0), 0u) << shown;
        pane.keys("Enter");
        ASSERT_TRUE(pane.wait_for("coptest exit status 0")) << pane.capture();
    }
}

TEST(Terminal, AnEightyByTwentyFourTerminalShowsTheScreenButItsBlankLastRow) {
    TmuxPane pane("", 80, 24);
    ASSERT_TRUE(pane.wait_for("Press Any Key When Ready")) << pane.capture();
    const std::vector<std::string> want =
        expected::pass_screen("MOLTRIX (386)", expected::Kind::C80387, false);
    ASSERT_EQ(want.size(), expected::SCREEN_ROWS);
    EXPECT_EQ(want[24], "");
    for (unsigned r = 0; r < 24; ++r) {
        EXPECT_EQ(pane.row(r), want[r]) << "row " << r << "\n" << pane.capture();
    }
    pane.keys("Enter");
    ASSERT_TRUE(pane.wait_for("coptest exit status 0")) << pane.capture();
    EXPECT_TRUE(pane.wait_for("terminal modes restored", 5s)) << pane.capture();
    EXPECT_EQ(pane.stderr_text(), "");
}

// LINES and COLUMNS exported for another window do not make a small terminal
// a large one: its own size decides, and it gets the message.
TEST(Terminal, ExportedLinesAndColumnsDoNotHideASmallTerminal) {
    TmuxPane pane("", 40, 10, "LINES=100 COLUMNS=300");
    ASSERT_TRUE(pane.wait_for("needs a terminal")) << pane.capture();
    EXPECT_NE(pane.capture().find("this one is 40x10"), std::string::npos) << pane.capture();
    EXPECT_EQ(pane.capture().find("Numeric"), std::string::npos) << pane.capture();
    pane.keys("C-c");
    ASSERT_TRUE(pane.wait_for("coptest exit status 130")) << pane.capture();
}

// A locale that is set and is not UTF-8 gets the terminal's line-drawing set
// (single lines) and ASCII, in the view and in the screen left behind, never
// the code page's UTF-8 glyphs.
TEST(Terminal, ALocaleThatIsNotUtf8GetsLineDrawingAndAscii) {
    TmuxPane pane("", 100, 30, "LC_ALL=C");
    ASSERT_TRUE(pane.wait_for("Press Any Key When Ready")) << pane.capture();
    std::string view = pane.capture();
    EXPECT_EQ(view.find("═"), std::string::npos) << view;
    EXPECT_EQ(view.find("╒"), std::string::npos) << view;
    // The frame in the line-drawing set: tmux's capture gives its letters
    // (l, q, k for the corner, the line, the corner), which the pane draws
    // as lines.
    EXPECT_EQ(view.rfind("lqqqqqqqq", 0), 0u) << view;
    pane.keys("Enter");
    ASSERT_TRUE(pane.wait_for("coptest exit status 0")) << pane.capture();
    const std::string left = pane.capture();
    EXPECT_NE(left.find("+======"), std::string::npos) << left;
    EXPECT_EQ(left.find("═"), std::string::npos) << left;
}

TEST(Terminal, ATooSmallTerminalGetsAMessageAndKeepsTheKeysFromThePc) {
    TempDir dir;
    const std::string report = dir.file("r.json");
    TmuxPane pane("--report " + quoted(report), 60, 20);
    ASSERT_TRUE(pane.wait_for("needs a terminal")) << pane.capture();
    EXPECT_NE(pane.capture().find("of at least 80x24; this one is 60x20."), std::string::npos)
        << pane.capture();
    // At "Press Any Key When Ready" an Enter would end the run unseen.
    pane.keys("Enter");
    std::this_thread::sleep_for(500ms);
    pane.resize(100, 30);
    ASSERT_TRUE(pane.wait_for("Press Any Key When Ready", 5s)) << pane.capture();
    std::this_thread::sleep_for(1s);
    EXPECT_NE(pane.capture().find("Press Any Key When Ready"), std::string::npos) << pane.capture();
    // Hidden again; Ctrl-C still ends the program.
    pane.resize(70, 20);
    ASSERT_TRUE(pane.wait_for("70x20", 5s)) << pane.capture();
    pane.keys("C-c");
    ASSERT_TRUE(pane.wait_for("coptest exit status 130")) << pane.capture();
    EXPECT_TRUE(pane.wait_for("terminal modes restored", 5s)) << pane.capture();
    EXPECT_EQ(pane.stderr_text(),
              "coptest: 1 key was typed while the terminal was too small to show the screen, and "
              "not given to the PC\n");
    const nlohmann::json r = nlohmann::json::parse(host_test::read_file(report));
    EXPECT_EQ(r["ending"]["path"], "interrupted");
}

double ticks_in(std::chrono::steady_clock::duration wall) {
    return std::chrono::duration<double>(wall).count() * 18.2065;
}

TEST(Terminal, TheClockGoesOnWhileThePcWaitsForAKey) {
    // With --fast too: the wait has nothing to run, and the operator needs
    // the time to answer.
    for (const char* options : {"", "--fast "}) {
        SCOPED_TRACE(options);
        TempDir dir;
        const std::string report = dir.file("r.json");
        const auto started = std::chrono::steady_clock::now();
        TmuxPane pane(std::string(options) + "--fpu absent --report " + quoted(report));
        ASSERT_TRUE(pane.wait_for("Press Any Key When Ready")) << pane.capture();
        const auto shown = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(3s);
        const auto pressed = std::chrono::steady_clock::now();
        pane.keys("Enter");
        ASSERT_TRUE(pane.wait_for("coptest exit status 0")) << pane.capture();
        const auto ended = std::chrono::steady_clock::now();
        const nlohmann::json r = nlohmann::json::parse(host_test::read_file(report));
        ASSERT_EQ(r["ending"]["path"], "absent path");
        const double ticks = r["ending"]["ticks"];
        EXPECT_GE(ticks, 0.8 * ticks_in(pressed - shown));
        EXPECT_LE(ticks, ticks_in(ended - started) + 2);
        const std::string verdict =
            "absent path, tick " + std::to_string(r["ending"]["ticks"].get<int>()) + ")";
        EXPECT_NE(pane.capture().find(verdict), std::string::npos) << pane.capture();
    }
}

TEST(Terminal, FastRunsTheTestAndLeavesTheHaltPromptToTheOperator) {
    TempDir dir;
    const std::string report = dir.file("r.json");
    // --sound: stderr says so if the halt prompt's tones find no (dummy) device.
    TmuxPane pane("--fast --sound --report " + quoted(report) + " -- FAKEFAIL");
    ASSERT_TRUE(pane.wait_for("UNIT FAILURE - TESTING HAS BEEN HALTED!")) << pane.capture();
    const auto failure_seen = std::chrono::steady_clock::now();
    // No tick limit in a terminal, and the prompt blinks in real time: the
    // choice message comes after about 1.1 s.
    ASSERT_TRUE(pane.wait_for("F1 - RESTART TEST         F10 - MONITOR", 5s)) << pane.capture();
    EXPECT_GT(std::chrono::steady_clock::now() - failure_seen, 700ms);
    EXPECT_EQ(pane.capture().find("coptest exit status"), std::string::npos) << pane.capture();
    pane.keys(typed_exit_sequence());
    ASSERT_TRUE(pane.wait_for("coptest exit status 0")) << pane.capture();
    const nlohmann::json r = nlohmann::json::parse(host_test::read_file(report));
    EXPECT_EQ(r["ending"]["path"], "exit sequence");
    EXPECT_LT(r["ending"]["ticks"].get<int>(), 400);
    EXPECT_EQ(r["view"]["real_time"], false);
    EXPECT_EQ(pane.stderr_text(), "");
}

TEST(Terminal, CtrlZSuspendsTheViewAndFgResumesIt) {
    TempDir dir;
    const std::string report = dir.file("r.json");
    const auto started = std::chrono::steady_clock::now();
    TmuxPane pane("--report " + quoted(report), 100, 30, "", COPTEST_BINARY,
                  TmuxPane::Shell::JobControl);
    ASSERT_TRUE(pane.wait_for("Press Any Key When Ready")) << pane.capture();
    std::this_thread::sleep_for(1s);
    pane.keys("C-z");
    ASSERT_TRUE(pane.wait_for("Stopped", 5s)) << pane.capture();
    const auto stopped = std::chrono::steady_clock::now();
    // The shell has the terminal back, as it gave it: its modes, its screen.
    EXPECT_EQ(pane.capture().find("Press Any Key When Ready"), std::string::npos) << pane.capture();
    const std::string modes = dir.file("suspended");
    // (The shell echoes the command line, not what it prints: "saved-2".)
    pane.keys(quoted("stty -g > " + modes + "; echo saved-$((1 + 1))") + " Enter");
    ASSERT_TRUE(pane.wait_for("saved-2", 5s)) << pane.capture();
    EXPECT_EQ(host_test::read_file(modes), pane.modes_before());
    std::this_thread::sleep_for(2s);
    // The window shrinks while the shell has it: coptest learns of it on
    // resuming, with no SIGWINCH of its own.
    pane.resize(70, 20);
    const auto resumed = std::chrono::steady_clock::now();
    pane.keys("fg Enter");
    ASSERT_TRUE(pane.wait_for("70x20", 5s)) << pane.capture();
    // The screen drawn again, and the wait going on.
    pane.resize(100, 30);
    ASSERT_TRUE(pane.wait_for("Press Any Key When Ready", 5s)) << pane.capture();
    EXPECT_EQ(pane.row(1),
              "│ 8087/80287/80387 Test           MOLTRIX (386)           Version 88.0718-1214 │");
    std::this_thread::sleep_for(1s);
    pane.keys("Enter");
    ASSERT_TRUE(pane.wait_for("coptest exit status 0")) << pane.capture();
    const auto ended = std::chrono::steady_clock::now();
    EXPECT_TRUE(pane.wait_for("terminal modes restored", 5s)) << pane.capture();
    // Virtual time stood still while the job was stopped.
    const nlohmann::json r = nlohmann::json::parse(host_test::read_file(report));
    ASSERT_EQ(r["ending"]["path"], "pass path");
    const double ticks = r["ending"]["ticks"];
    EXPECT_LE(ticks, ticks_in(ended - started - (resumed - stopped)) + 2);
    EXPECT_GE(ticks, 0.8 * ticks_in(2s));
    EXPECT_EQ(pane.stderr_text(), "");
}

}  // namespace
