// The Linux program from the outside, headless: what it prints, where, and
// with which exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "base/help_layout.h"
#include "host/command_line/option_parser.h"
#include "prompt/halt_prompt.h"
#include "record/fpu_outcomes.h"
#include "sim/machine.h"
#include "tests/host/subprocess.h"
#include "tests/support/expected_screens.h"
#include "tests/support/scenario.h"

namespace {

using host_test::lines_of;
using host_test::run_coptest;

constexpr const char* DEFAULT_MODEL = "MOLTRIX (386)";

// The marks of the nine result rows, columns 38 and 42.
std::string marks_of(const std::vector<std::string>& rows) {
    std::string marks;
    for (unsigned row = 8; row <= 16 && row < rows.size(); ++row) {
        if (rows[row].size() > 42) {
            marks += rows[row][38];
            marks += rows[row][42];
        }
    }
    return marks;
}

TEST(CommandLine, SaShowsThePassScreenOfTheDefaultMachine) {
    const host_test::Outcome run = run_coptest({"--", "SA"});
    EXPECT_EQ(run.status, 0);
    // The verdict on stderr, so that the screen on stdout stays a screen;
    // tick 0 said as the operator reads it.
    EXPECT_EQ(run.err,
              "coptest: verdict: pass; 80387 present, F marks: none (pass path, within the first "
              "tick)\n");
    EXPECT_EQ(run.out,
              expected::join(expected::pass_screen(DEFAULT_MODEL, expected::Kind::C80387, true)));
    const std::vector<std::string> rows = lines_of(run.out);
    ASSERT_EQ(rows.size(), expected::SCREEN_ROWS);
    EXPECT_NE(rows[expected::MODEL_ROW].find(DEFAULT_MODEL), std::string::npos);
    EXPECT_NE(rows[4].find("80387 PRESENT"), std::string::npos);
    EXPECT_EQ(marks_of(rows), std::string(18, 'P'));
}

TEST(CommandLine, AbsentCoprocessorWithSaShowsTheAbsentText) {
    const host_test::Outcome run = run_coptest({"--fpu", "absent", "--", "SA"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err,
              "coptest: verdict: no coprocessor; no 80387 answered (absent path, within the first "
              "tick)\n");
    EXPECT_EQ(run_coptest({"--quiet", "--fpu", "absent", "--", "SA"}).err, "");
    EXPECT_EQ(run.out,
              expected::join(expected::absent_screen(DEFAULT_MODEL, expected::Kind::C80387, true)));
}

TEST(CommandLine, UsageErrorsExitTwoWithOneLineOnStderr) {
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--machine", "no-such-machine"},
        {"--fpu", "no-such-model"},
        {"--model-byte", "XYZ"},
        {"--model-code", "123"},
        {"--signature", "maybe"},
        {"--exit-sequence", "ABC"},
        {"--exit-sequence", "AB1DE"},
        {"--keys", "F13"},
        {"--max-ticks", "0"},
        {"--mute", "--sound"},
        {"--start-video-mode", "08"},
        {"--start-video-mode", "3G"},
        {"--start-video-page", "4"},
        {"--start-video-page", "-1"},
        {"--no-video-bios", "--start-video-mode", "07"},
        {"--no-video-bios", "--start-video-page", "2"},
        {"--every-fpu"},
        {"--matrix", "--every-fpu", "--fpu", "soft"},
        {"--matrix", "--screens"},
        {"--list-machines", "extra"},
        {"--list-fpus", "--", "SA"},
        {"--dosbox", "--fpu", "soft"},
        {"--dosbox", "--exit-sequence", "QWERT"},
        {"--no-8087"},
        {"--no-8087", "--", "SA"},
        {"--mame", "--fpu", "absent"},
        {"--mame", "--harness-exe", "HARNESS.EXE"},
        {"--mame", "--dosbox"},
        {"--mame", "--list-fpus"},
        {"--dosbox", "--list-machines"},
        {"--mame", "--max-ticks", "65536"},
        {"--dosbox", "--max-ticks", "70000"},
    };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
        const host_test::Outcome run = run_coptest(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(lines_of(run.err).size(), 1u) << run.err;
        EXPECT_EQ(run.err.rfind("coptest: ", 0), 0u) << run.err;
    }
}

// The emulators are given COPTEST.EXE itself: a file that is not there, or
// is no MS-DOS executable, is named, before any emulator starts.
TEST(CommandLine, CoptestExeThatIsMissingOrNoExecutableIsNamed) {
    const std::string not_exe = ::testing::TempDir() + "coptest-not-an-exe.txt";
    {
        std::ofstream out(not_exe);
        out << "not an executable\n";
    }
    const std::string missing = ::testing::TempDir() + "coptest-no-such-file.exe";
    const std::string crafted_exe = ::testing::TempDir() + "coptest-reloc.exe";
    {
        // MZ, 100 bytes in 1 page, 65,535 relocations, 2 paragraphs of header.
        std::string bytes(100, '\0');
        const unsigned char header[] = {'M', 'Z', 100, 0, 1, 0, 0xFF, 0xFF, 2, 0};
        std::copy(std::begin(header), std::end(header), bytes.begin());
        bytes[24] = 28;
        std::ofstream(crafted_exe, std::ios::binary) << bytes;
    }
    for (const char* emulator : {"--dosbox", "--mame"}) {
        SCOPED_TRACE(emulator);
        const host_test::Outcome absent =
            run_coptest({emulator, "--headless", "--coptest-exe", missing, "--", "SA"});
        EXPECT_EQ(absent.status, 2);
        EXPECT_EQ(absent.err, "coptest: --coptest-exe: no file '" + missing + "'\n");
        const host_test::Outcome wrong =
            run_coptest({emulator, "--headless", "--coptest-exe", not_exe, "--", "SA"});
        EXPECT_EQ(wrong.status, 2);
        EXPECT_EQ(wrong.err,
                  "coptest: '" + not_exe + "' is not an MS-DOS executable (no MZ header)\n");
        // 100 bytes whose header claims 65,535 relocations: refused at once,
        // not after the emulator's wall limit.
        const auto started = std::chrono::steady_clock::now();
        const host_test::Outcome crafted =
            run_coptest({emulator, "--headless", "--coptest-exe", crafted_exe, "--", "SA"});
        EXPECT_EQ(crafted.status, 2);
        EXPECT_EQ(crafted.err, "coptest: '" + crafted_exe +
                                   "' is not an MS-DOS executable (its relocation table (65535 "
                                   "entries at offset 28) lies outside its header of 32 bytes)\n");
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    }
    std::remove(not_exe.c_str());
    std::remove(crafted_exe.c_str());
}

TEST(CommandLine, NumbersOutOfRangeAndFlagsWithValuesAreRefused) {
    const std::string range = "from 1 to 281474976710655";
    const std::string key_range = "from 0 to 281474976710655";
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--max-ticks", "99999999999999999999999"}, range},
        {{"--max-ticks", "18446744073709551615"}, range},
        {{"--max-ticks", "281474976710656"}, range},
        {{"--max-ticks", "-5"}, range},
        {{"--keys", "@99999999999999999999999 a"}, key_range},
        {{"--keys", "@281474976710656 a"}, key_range},
        {{"--no-video-bios=1.5"}, "--no-video-bios takes no value"},
        {{"--mute=true"}, "--mute takes no value"},
        {{"--screens=0"}, "--screens takes no value"},
    };
    for (const auto& [args, said] : cases) {
        SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
        std::vector<std::string> all = args;
        all.insert(all.end(), {"--", "SA"});
        const host_test::Outcome run = run_coptest(all);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(lines_of(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
    }
    // The last tick there is still runs; a word after "--" is the tail's.
    EXPECT_EQ(run_coptest({"--max-ticks", "281474976710655", "--", "SA"}).status, 0);
    EXPECT_EQ(run_coptest({"--keys", "@281474976710655 a", "--", "SA"}).status, 0);
    EXPECT_EQ(run_coptest({"--", "SA", "--mute=1"}).status, 0);
}

TEST(CommandLine, ARunStartedOnPageTwoInModeSevenEndsThere) {
    const char* argv[] = {"coptest", "--start-video-mode", "07h", "--start-video-page", "2", "--",
                          "SA"};
    const host::ParseOutcome parsed =
        host::parse_options(static_cast<int>(std::size(argv)), const_cast<char**>(argv));
    ASSERT_TRUE(parsed.options);
    std::string error;
    const std::optional<sim::MachineConfig> config = host::machine_config(*parsed.options, error);
    ASSERT_TRUE(config) << error;
    EXPECT_EQ(config->start_video_mode, 7);
    EXPECT_EQ(config->start_video_page, 2);

    const scenario::Run run = scenario::run(*config);
    ASSERT_EQ(run.result.ending, sim::Ending::Exited) << run.result.message;
    EXPECT_EQ(run.machine->video_mode(), 7);
    EXPECT_EQ(run.machine->active_page(), 2);
}

// Stopped at a wait, not refused: status 4, apart from a usage error's 2.
TEST(CommandLine, AKeyThatNeverComesExitsFour) {
    // Without "SA" the absent path waits for a key in a blocking read.
    const host_test::Outcome run = run_coptest({"--fpu", "absent"});
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(lines_of(run.err).size(), 2u) << run.err;
    EXPECT_EQ(run.out, expected::join(
                           expected::absent_screen(DEFAULT_MODEL, expected::Kind::C80387, false)));
}

TEST(CommandLine, APassRunPollingForAKeyThatNeverComesExitsFour) {
    // The pass path polls for its key; with the script used up it says so.
    const host_test::Outcome run = run_coptest({});
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(lines_of(run.err).size(), 2u) << run.err;
    EXPECT_EQ(run.out,
              expected::join(expected::pass_screen(DEFAULT_MODEL, expected::Kind::C80387, false)));
}

TEST(CommandLine, AWaitingRunSaysWhereItWaitsAndHowToGoOn) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> said;      // each somewhere in the one line
        std::vector<std::string> not_said;  // none of these
    };
    const std::string thrown_away = "throws away keys typed before it waits";
    const Case cases[] = {
        {{},
         {"stopped within the first tick, waiting at \"Press Any Key When Ready\" after a pass",
          "-- SA", "--keys '@1 ENTER'"},
         {thrown_away}},
        {{"--fpu", "absent"},
         {"waiting at \"Press Any Key When Ready\"", "--keys '@1 ENTER'"},
         {thrown_away}},
        // Keys typed ahead, or due by the tick the wait begins, are thrown away.
        {{"--keys", "ENTER"}, {"waiting at \"Press Any Key When Ready\"", thrown_away}, {}},
        {{"--keys", "@0 ENTER"}, {thrown_away}, {}},
        {{"--max-ticks", "300", "--", "FAKEFAIL"},
         {"limit of 300 ticks at the halt prompt", "F1", "F10", "exit sequence", "--exit-sequence"},
         {thrown_away, std::string(EXIT_SEQUENCE, EXIT_SEQUENCE_LENGTH)}},
        // Without --max-ticks the prompt's run stops once its message shows,
        // not 4000 ticks later.
        {{"--", "FAKEFAIL"},
         {"stopped at tick 11, at the halt prompt after a forced failure (FAKEFAIL)", "F1", "F10",
          "--exit-sequence QWERT --keys '@20 q w e r t'"},
         {thrown_away, "limit", std::string(EXIT_SEQUENCE, EXIT_SEQUENCE_LENGTH)}},
        {{"--max-ticks", "300", "--keys", "ENTER", "--", "FAKEFAIL"}, {thrown_away}, {}},
        // A key during the prompt was the operator's own: no word of typing ahead.
        {{"--max-ticks", "300", "--keys", "@30 F10", "--", "FAKEFAIL"},
         {"at the halt prompt"},
         {thrown_away}},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& a : c.args) {
            name += a + " ";
        }
        SCOPED_TRACE(name);
        const host_test::Outcome run = run_coptest(c.args);
        EXPECT_EQ(run.status, 4);
        // The verdict, then where the run stopped.
        ASSERT_EQ(lines_of(run.err).size(), 2u) << run.err;
        EXPECT_EQ(run.err.rfind("coptest: verdict: ", 0), 0u) << run.err;
        for (const std::string& text : c.said) {
            EXPECT_NE(run.err.find(text), std::string::npos) << text << "\n" << run.err;
        }
        for (const std::string& text : c.not_said) {
            EXPECT_EQ(run.err.find(text), std::string::npos) << text << "\n" << run.err;
        }
    }
}

TEST(CommandLine, BadValuesGetAPlainOneLineMessage) {
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--max-ticks", "0"}, "whole number of ticks"},
        {{"--max-ticks", "abc"}, "whole number of ticks"},
        {{"--fpu", ""}, "--fpu needs a value"},
        {{"--model-byte", ""}, "--model-byte needs a value"},
    };
    for (const auto& [args, message] : cases) {
        const host_test::Outcome run = run_coptest(args);
        EXPECT_EQ(run.status, 2) << args[0];
        EXPECT_EQ(lines_of(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    }
}

TEST(CommandLine, ATailLongerThanDosHoldsIsCutWithAWarning) {
    // 61 words of "SA" make a tail of 183 characters with its leading space.
    std::vector<std::string> args = {"--quiet", "--report", "", "--"};
    host_test::TempDir dir;
    args[2] = dir.file("report.json");
    for (unsigned i = 0; i < 60; ++i) {
        args.push_back("SA");
    }
    args.push_back("FAKEFAIL");
    const host_test::Outcome run = run_coptest(args);
    EXPECT_EQ(run.status, 0) << run.err;  // the SA kept, the FAKEFAIL dropped
    ASSERT_EQ(lines_of(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find("warning"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("126"), std::string::npos) << run.err;
    // 126 characters keep 42 words ("SA" and its space); the rest is named.
    std::string dropped;
    for (unsigned i = 42; i < 60; ++i) {
        dropped += " SA";
    }
    EXPECT_NE(run.err.find("\"" + dropped + " FAKEFAIL\""), std::string::npos) << run.err;
    const std::string tail = nlohmann::json::parse(
        host_test::read_file(dir.file("report.json")))["options"]["command_tail"];
    EXPECT_EQ(tail.size(), 125u);

    // Exactly 126 characters: nothing to say.
    std::vector<std::string> fits = {"--quiet", "--"};
    for (unsigned i = 0; i < 42; ++i) {
        fits.push_back("SA");
    }
    const host_test::Outcome whole = run_coptest(fits);
    EXPECT_EQ(whole.status, 0);
    EXPECT_EQ(whole.err, "");
}

TEST(CommandLine, AnOptionGivenTwiceTakesItsLastValue) {
    const host_test::Outcome run = run_coptest({"--fpu", "soft", "--fpu", "absent", "--", "SA"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(lines_of(run.out)[4], std::string(25, ' ') + "NO 80387 PRESENT IN THIS SYSTEM");
}

TEST(CommandLine, TheTickLimitEndsABlinkingPromptExitFour) {
    const host_test::Outcome run = run_coptest({"--max-ticks", "40", "--", "FAKEFAIL"});
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(lines_of(run.err).size(), 2u) << run.err;
    EXPECT_NE(run.err.find("40"), std::string::npos) << run.err;
    EXPECT_EQ(lines_of(run.out)[19], expected::failure_line(expected::Kind::C80387));
}

struct ScreenBlock {
    unsigned long tick = 0;
    std::vector<std::string> rows;
};

// Every screen in the order shown; one that came back ("--- screen 3 again,
// tick 40 ---", printed without its rows) has the rows it had when new.
std::vector<ScreenBlock> screen_blocks(const std::string& out) {
    static const std::regex header(R"(^--- screen (\d+)( again)?, tick (\d+) ---$)");
    std::vector<ScreenBlock> blocks;
    std::vector<std::size_t> distinct;  // index in blocks of screen N + 1
    for (const std::string& line : lines_of(out)) {
        std::smatch m;
        if (std::regex_match(line, m, header)) {
            const unsigned long number = std::stoul(m[1].str());
            const unsigned long tick = std::stoul(m[3].str());
            if (m[2].matched) {
                EXPECT_GE(number, 1u) << line;
                EXPECT_LE(number, distinct.size()) << line;
                if (number >= 1 && number <= distinct.size()) {
                    blocks.push_back({tick, blocks[distinct[number - 1]].rows});
                }
            } else {
                // New screens are numbered from 1, in order.
                EXPECT_EQ(number, distinct.size() + 1) << line;
                distinct.push_back(blocks.size());
                blocks.push_back({tick, {}});
            }
        } else if (!blocks.empty()) {
            EXPECT_EQ(blocks.size(), distinct.back() + 1) << "rows after a return: " << line;
            blocks.back().rows.push_back(line);
        }
    }
    return blocks;
}

TEST(CommandLine, ScreensShowTheHaltPromptBlinking) {
    for (const char* video : {"--headless", "--no-video-bios"}) {
        SCOPED_TRACE(video);
        const host_test::Outcome run =
            run_coptest({video, "--screens", "--max-ticks", "130", "--", "FAKEFAIL"});
        EXPECT_EQ(run.status, 4);  // nobody typed the exit sequence
        const std::vector<ScreenBlock> blocks = screen_blocks(run.out);
        ASSERT_FALSE(blocks.empty());
        EXPECT_EQ(blocks.front().rows.front(), "C:\\>COPTEST FAKEFAIL");  // the DOS prompt
        ASSERT_GE(blocks.size(), 6u) << run.out;

        // Row 20 in the order the screens appeared: message, blank, the other
        // message, blank, ... each message 20 ticks after the one before.
        std::vector<std::pair<unsigned long, std::string>> prompt;
        for (const ScreenBlock& b : blocks) {
            ASSERT_EQ(b.rows.size(), expected::SCREEN_ROWS);
            if (b.rows[19] == expected::failure_line(expected::Kind::C80387)) {
                prompt.emplace_back(b.tick, b.rows[expected::PROMPT_ROW]);
            }
        }
        std::vector<std::pair<unsigned long, std::string>> messages;
        for (std::size_t i = 0; i < prompt.size(); ++i) {
            if (!prompt[i].second.empty()) {
                messages.push_back(prompt[i]);
                ASSERT_LT(i + 1, prompt.size()) << "a message that never went blank";
                EXPECT_EQ(prompt[i + 1].second, "");
                // Ten ticks, give or take the tick on which the change was seen.
                EXPECT_NEAR(double(prompt[i + 1].first), double(prompt[i].first + 10), 1.0);
            }
        }
        ASSERT_GE(messages.size(), 4u) << run.out;
        for (std::size_t i = 0; i < messages.size(); ++i) {
            EXPECT_EQ(messages[i].second, i % 2 == 0 ? expected::prompt_failure_line()
                                                     : expected::prompt_choice_line());
            if (i > 0) {
                EXPECT_EQ(messages[i].first, messages[i - 1].first + 20);
            }
        }
    }
}

TEST(CommandLine, WithoutAVideoBiosTheReportStillShows) {
    // What the console device showed, drawn through escape sequences.
    const host_test::Outcome pass = run_coptest({"--no-video-bios", "--", "SA"});
    EXPECT_EQ(pass.status, 0) << pass.err;
    EXPECT_EQ(pass.out,
              expected::join(expected::pass_screen(DEFAULT_MODEL, expected::Kind::C80387, true)));
    EXPECT_EQ(marks_of(lines_of(pass.out)), std::string(18, 'P'));

    const host_test::Outcome halted =
        run_coptest({"--no-video-bios", "--exit-sequence", "QWERT", "--keys", "@30 Q W E R T",
                     "--screens", "--", "FAKEFAIL"});
    EXPECT_EQ(halted.status, 0) << halted.err;
    bool failure_message = false, choice_message = false;
    for (const ScreenBlock& b : screen_blocks(halted.out)) {
        failure_message =
            failure_message || b.rows[expected::PROMPT_ROW] == expected::prompt_failure_line();
        choice_message =
            choice_message || b.rows[expected::PROMPT_ROW] == expected::prompt_choice_line();
    }
    EXPECT_TRUE(failure_message && choice_message) << halted.out;
}

// A list as one line: its lines are wrapped at the help's width, each
// continuation indented, so a break and its indent read as one space. Every
// line must fit the width.
std::string joined_list(const std::string& list) {
    std::string joined;
    for (const std::string& line : lines_of(list)) {
        EXPECT_LE(line.size(), host::HELP_WIDTH) << line;
        const size_t text = line.find_first_not_of(' ');
        joined += (joined.empty() ? "" : " ") + (text == std::string::npos ? "" : line.substr(text));
    }
    return joined;
}

TEST(CommandLine, EveryMachineProfileIsListedAndRuns) {
    const host_test::Outcome list = run_coptest({"--list-machines"});
    EXPECT_EQ(list.status, 0);
    ASSERT_FALSE(sim::profiles().empty());
    const std::string joined = joined_list(list.out);
    for (const sim::Profile& profile : sim::profiles()) {
        SCOPED_TRACE(profile.name);
        EXPECT_NE(list.out.find("  " + profile.name + " "), std::string::npos);
        EXPECT_NE(joined.find(profile.description), std::string::npos);

        const host_test::Outcome run = run_coptest({"--machine", profile.name, "--", "SA"});
        EXPECT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> rows = lines_of(run.out);
        ASSERT_EQ(rows.size(), expected::SCREEN_ROWS);
        EXPECT_EQ(rows[0], expected::title_rows("")[0]);
        EXPECT_NE(rows[1].find("Version 88.0718-1214"), std::string::npos);
        EXPECT_EQ(marks_of(rows), std::string(18, 'P'));
    }
}

TEST(CommandLine, EveryCoprocessorModelIsListed) {
    const host_test::Outcome list = run_coptest({"--list-fpus"});
    EXPECT_EQ(list.status, 0);
    const std::string joined = joined_list(list.out);
    for (const sim::FpuModelInfo& model : sim::fpu_models()) {
        EXPECT_NE(list.out.find("  " + model.name + " "), std::string::npos) << model.name;
        EXPECT_NE(joined.find(model.description), std::string::npos) << model.name;
        const host::FpuOutcome* outcome = host::fpu_outcome(model.name);
        ASSERT_NE(outcome, nullptr) << model.name;
        EXPECT_NE(joined.find("leads to: " + std::string(outcome->shown)), std::string::npos);
    }
}

TEST(CommandLine, HelpGivesEveryOptionAnExampleAndKeepsTheExitSequenceHidden) {
    const host_test::Outcome help = run_coptest({"--help"});
    EXPECT_EQ(help.status, 0);
    const std::vector<host_test::HelpEntry> entries = host_test::help_entries(help.out);
    EXPECT_GE(entries.size(), 30u);
    for (const host_test::HelpEntry& entry : entries) {
        EXPECT_NE(entry.text.find("(e.g. "), std::string::npos) << entry.names;
    }
    const std::string sequence(EXIT_SEQUENCE, EXIT_SEQUENCE_LENGTH);
    EXPECT_EQ(help.out.find(sequence), std::string::npos);
}

// --help fits an 80-column terminal, in the man page's groups, each option
// once with the name of its value, and says nothing of the parser it uses.
TEST(CommandLine, HelpFitsEightyColumnsInGroups) {
    const host_test::Outcome help = run_coptest({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(run_coptest({"-h"}).out, help.out);
    for (const std::string& line : lines_of(help.out)) {
        EXPECT_LT(line.size(), 80u) << line;
    }
    for (const char* heading :
         {"\nMachine:\n", "\nRunning:\n", "\nOutput:\n", "\nInformation:\n"}) {
        EXPECT_NE(help.out.find(heading), std::string::npos) << heading;
    }
    // Every option is in a group of the page's: none falls into a heap at the end.
    EXPECT_EQ(help.out.find("Other options:"), std::string::npos) << help.out;
    for (const char* leftover :
         {"Print this help message", ":{", "TEXT ...", "Positionals", "[OPTIONS]"}) {
        EXPECT_EQ(help.out.find(leftover), std::string::npos) << leftover;
    }
    std::vector<std::string> names;
    for (const host_test::HelpEntry& entry : host_test::help_entries(help.out)) {
        const std::string name = entry.names.substr(0, entry.names.find(' '));
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << name;
        names.push_back(name);
    }
    const std::vector<std::string> named = {"-h, --help", "--screenshot-cell PIXELS",
                                            "--machine NAME", "--keys SCRIPT", "--quiet"};
    for (const std::string& want : named) {
        bool found = false;
        for (const host_test::HelpEntry& entry : host_test::help_entries(help.out)) {
            found = found || entry.names == want;
        }
        EXPECT_TRUE(found) << want;
    }
}

TEST(CommandLine, VerdictExitStatusFollowsTheVerdict) {
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    std::string spaced_leave = "@30";
    for (unsigned i = 0; i < EXIT_SEQUENCE_LENGTH; ++i) {
        spaced_leave += std::string(" ") + EXIT_SEQUENCE[i];
    }
    const std::vector<Case> cases = {
        {{"--verdict-exit-status", "--", "SA"}, 0},
        {{"--verdict-exit-status", "--fpu", "absent", "--", "SA"}, 3},
        {{"--verdict-exit-status", "--keys", spaced_leave, "--", "FAKEFAIL"}, 1},
        {{"--verdict-exit-status", "--fpu", "div-ulp", "--keys", spaced_leave}, 1},
        {{"--verdict-exit-status", "--fpu", "div-ulp", "--", "SA"}, 1},
        {{"--verdict-exit-status", "--max-ticks", "5000", "--", "FAKEFAIL"}, 1},
        // Stopped at the key wait that no key of the script will end.
        {{"--verdict-exit-status"}, 0},
        {{"--verdict-exit-status", "--keys", "ENTER"}, 0},
        {{"--verdict-exit-status", "--fpu", "absent"}, 3},
        {{"--verdict-exit-status", "--fpu", "odd-control-word"}, 3},
        // A verdict reached before the tick limit still counts.
        {{"--verdict-exit-status", "--max-ticks", "30", "--keys", "@100 F1", "--", "FAKEFAIL"}, 1},
        // A usage error is still 2.
        {{"--verdict-exit-status", "--fpu", "no-such-model"}, 2},
        // Without the option the status is the DOS return code, 0 on every path.
        {{"--keys", spaced_leave, "--", "FAKEFAIL"}, 0},
        {{"--fpu", "absent", "--", "SA"}, 0},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& a : c.args) {
            name += a + " ";
        }
        SCOPED_TRACE(name);
        EXPECT_EQ(run_coptest(c.args).status, c.status);
    }
}

TEST(CommandLine, AVerdictStopSaysWhereAndAfterWhat) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "waiting at \"Press Any Key When Ready\" after a pass"},
        {{"--fpu", "mul-nan", "--", "SA"}, "at the halt prompt after a failure"},
        {{"--fpu", "absent"}, "with no coprocessor"},
    };
    for (const auto& [args, said] : cases) {
        std::vector<std::string> all{"--verdict-exit-status"};
        all.insert(all.end(), args.begin(), args.end());
        const host_test::Outcome run = run_coptest(all);
        ASSERT_EQ(lines_of(run.err).size(), 2u) << run.err;
        EXPECT_NE(run.err.find("coptest: stopped "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
        EXPECT_EQ(lines_of(run.out).size(), expected::SCREEN_ROWS);
    }
}

}  // namespace
