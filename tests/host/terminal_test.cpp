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
// compared with those found before.
class TmuxPane {
  public:
    TmuxPane(const std::string& coptest_args, unsigned columns = 100, unsigned rows = 30,
             const std::string& environment = "", const std::string& program = COPTEST_BINARY) {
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
                              << "sleep 600\n";
        tmux("-f /dev/null new-session -d -x " + std::to_string(columns) + " -y " +
             std::to_string(rows) + " -s test " +
             quoted("env LANG=C.UTF-8 SDL_AUDIODRIVER=dummy sh " + script));
    }
    ~TmuxPane() { tmux("kill-server"); }

    std::string capture() { return tmux("capture-pane -p -t test"); }
    // With the colours and attributes as escape sequences.
    std::string capture_attributes() { return tmux("capture-pane -p -e -t test"); }
    void keys(const std::string& keys) { tmux("send-keys -t test " + keys); }
    std::string stderr_text() { return host_test::read_file(dir_.file("stderr")); }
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
    // The README's second example, as a user runs it.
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

TEST(Terminal, AnUnknownTerminalRunsHeadlessInEveryRespect) {
    TempDir dir;
    const std::string report = dir.file("r.json");
    TmuxPane pane("--report " + quoted(report) + " -- FAKEFAIL", 100, 30, "TERM=no-such-terminal");
    // Virtual time to the default tick limit, and the screen printed.
    ASSERT_TRUE(pane.wait_for("coptest exit status 2", 30s)) << pane.capture();
    EXPECT_NE(pane.capture().find("FAILED CALCULATION TEST"), std::string::npos) << pane.capture();
    const std::string err = pane.stderr_text();
    EXPECT_EQ(std::regex_search(err, std::regex("no-such-terminal[^]*no-such-terminal")), false)
        << err;
    EXPECT_NE(err.find("TERM=no-such-terminal"), std::string::npos) << err;
    EXPECT_NE(err.find("running headless"), std::string::npos) << err;
    const nlohmann::json r = nlohmann::json::parse(host_test::read_file(report));
    EXPECT_EQ(r["view"]["terminal"], false);
    EXPECT_EQ(r["view"]["real_time"], false);
    EXPECT_EQ(r["ending"]["path"], "tick limit");
    EXPECT_EQ(r["ending"]["ticks"], 4000);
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

TEST(Terminal, ATooSmallTerminalGetsAMessage) {
    TmuxPane pane("", 80, 24);
    ASSERT_TRUE(pane.wait_for("needs a terminal")) << pane.capture();
    EXPECT_NE(pane.capture().find("80x24"), std::string::npos) << pane.capture();
    pane.keys("C-c");
    ASSERT_TRUE(pane.wait_for("coptest exit status")) << pane.capture();
    EXPECT_TRUE(pane.wait_for("terminal modes restored", 5s)) << pane.capture();
}

}  // namespace
