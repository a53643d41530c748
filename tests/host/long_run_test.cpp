// A run that keeps no history: the machine holds nothing that grows with
// time, while what the outputs take as the run goes is what a machine that
// keeps everything would have shown.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <sstream>

#include "host/outputs/kept_screens.h"
#include "host/outputs/run_outputs.h"
#include "host/runs/program.h"
#include "host/terminal/speaker_wave.h"
#include "record/options.h"
#include "sim/machine.h"

namespace {

struct Heard : sim::RunListener {
    std::vector<sim::SeenScreen> screens;
    std::vector<sim::SpeakerChange> changes;
    void screen_seen(const sim::SeenScreen& seen) override { screens.push_back(seen); }
    void speaker_changed(const sim::SpeakerChange& change) override { changes.push_back(change); }
};

sim::MachineConfig halt_prompt(uint64_t ticks, bool keep) {
    host::Options options;
    options.fpu = "soft";
    options.command_tail = " FAKEFAIL";
    std::string error;
    sim::MachineConfig config = *host::machine_config(options, error);
    config.max_ticks = ticks;
    config.keep_history = keep;
    return config;
}

TEST(LongRun, AMachineWithoutHistoryKeepsNothingAndTellsEverything) {
    host::Options options;
    Heard kept_heard;
    sim::Machine kept(halt_prompt(600, true));
    kept.set_listener(&kept_heard);
    ASSERT_EQ(host::run_diagnostic(kept, options).ending, sim::Ending::TickLimit);

    Heard heard;
    sim::Machine bare(halt_prompt(600, false));
    bare.set_listener(&heard);
    ASSERT_EQ(host::run_diagnostic(bare, options).ending, sim::Ending::TickLimit);

    EXPECT_TRUE(bare.trace().empty());
    EXPECT_TRUE(bare.seen_screens().empty());
    EXPECT_TRUE(bare.speaker_changes().empty());
    // The blinking, beeping prompt: dozens of screens and tones in 600 ticks.
    ASSERT_GE(heard.screens.size(), 50u);
    ASSERT_GE(heard.changes.size(), 50u);
    EXPECT_EQ(heard.changes, kept.speaker_changes());
    ASSERT_EQ(heard.screens.size(), kept.seen_screens().size());
    for (std::size_t i = 0; i < heard.screens.size(); ++i) {
        EXPECT_EQ(heard.screens[i].tick, kept.seen_screens()[i].tick) << i;
        EXPECT_EQ(heard.screens[i].screen, kept.seen_screens()[i].screen) << i;
    }
    EXPECT_EQ(bare.last_seen_screen(), kept.last_seen_screen());

    // The sound as the changes come is the sound of the whole run at once.
    host::SpeakerWave whole, streamed;
    std::vector<int16_t> at_once, as_they_come;
    whole.render_until(kept.speaker_changes(), kept.clocks(), at_once);
    for (const sim::SpeakerChange& change : heard.changes) {
        streamed.change(change, as_they_come);
    }
    streamed.render_until(bare.clocks(), as_they_come);
    EXPECT_EQ(as_they_come, at_once);
}

TEST(LongRun, RunOutputsFollowTheKindAndTheWaitOfTheLastScreens) {
    host::Options options;
    sim::Machine machine(halt_prompt(300, false));
    host::RunOutputs outputs(host::RunOutputs::Settings{});
    outputs.follow_text("HAS FAILED CALCULATION TEST!!");
    outputs.follow_text("Press Any Key When Ready");
    machine.set_listener(&outputs);
    host::run_diagnostic(machine, options);
    EXPECT_EQ(outputs.kind(), "80387");
    ASSERT_TRUE(outputs.showing_since("HAS FAILED CALCULATION TEST!!"));
    EXPECT_LT(*outputs.showing_since("HAS FAILED CALCULATION TEST!!"), 10u);
    EXPECT_FALSE(outputs.showing_since("Press Any Key When Ready"));
}

// What --screens prints of a FAKEFAIL run of `ticks`, as it goes (headless)
// or kept for the end (live).
std::string printed_screens(uint64_t ticks, bool keep, std::size_t* kept_screens = nullptr,
                            std::size_t* kept_returns = nullptr) {
    host::Options options;
    sim::Machine machine(halt_prompt(ticks, false));
    host::RunOutputs::Settings settings;
    settings.print_screens = !keep;
    settings.keep_screens = keep;
    host::RunOutputs outputs(settings);
    machine.set_listener(&outputs);
    testing::internal::CaptureStdout();
    host::run_diagnostic(machine, options);
    if (keep) {
        outputs.print_kept_screens();
    }
    std::fflush(stdout);
    if (kept_screens) {
        *kept_screens = outputs.kept_screens().screens();
    }
    if (kept_returns) {
        *kept_returns = outputs.kept_screens().returns_kept();
    }
    return testing::internal::GetCapturedStdout();
}

TEST(LongRun, ABlinkingPromptShowsEachScreenOnceAndThenItsReturns) {
    const std::string out = printed_screens(2000, false);
    static const std::regex header(R"(--- screen (\d+)( again)?, tick (\d+) ---)");
    unsigned distinct = 0, returns = 0;
    std::set<std::string> bodies;
    std::string body;
    bool in_body = false;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, header)) {
            ASSERT_TRUE(in_body) << "a line of no new screen: " << line;
            body += line + "\n";
            continue;
        }
        if (in_body) {
            EXPECT_TRUE(bodies.insert(body).second) << "printed twice:\n" << body;
        }
        body.clear();
        const unsigned number = std::stoul(m[1].str());
        if (m[2].matched) {
            EXPECT_LE(number, distinct) << line;  // a screen seen before
            ++returns;
            in_body = false;
        } else {
            EXPECT_EQ(number, ++distinct) << line;  // numbered in order
            in_body = true;
        }
    }
    // The DOS prompt, the cleared screen, the failure and the two phases of
    // its blinking prompt; the blinking comes back every ten ticks.
    EXPECT_EQ(distinct, 5u);
    EXPECT_GE(returns, 190u);
    // A live run prints the same once the terminal is given back.
    EXPECT_EQ(printed_screens(2000, true), out);
}

TEST(LongRun, ALiveRunKeepsTheDistinctScreensAndTheEndsOfTheirReturns) {
    std::size_t screens = 0, returns = 0;
    const std::string out = printed_screens(30000, true, &screens, &returns);
    EXPECT_EQ(screens, 5u);
    // The last stretch is full; the one before it holds the single return
    // before the third phase of the prompt appeared.
    EXPECT_EQ(returns, 2 * host::KeptScreens::RETURNS_KEPT + 1);
    // About 3,000 returns: the first and last 500 are printed, the rest told.
    const std::regex left_out(
        R"(--- (\d+) more returns of screens seen before, tick (\d+) to (\d+), not kept ---)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, left_out)) << out.substr(0, 2000);
    EXPECT_GT(std::stoul(m[1].str()), 1900u);
    EXPECT_LT(std::stoul(m[2].str()), std::stoul(m[3].str()));
    // The run's last screens are the last lines.
    EXPECT_NE(out.find("tick 29990 ---\n", out.size() - 64), std::string::npos)
        << out.substr(out.size() - 200);
}

TEST(Screens, EachScreenSaysTheVideoModeItWasShownIn) {
    // Screenshots draw mode 7 monochrome. The program sets its own mode 3 and
    // restores the one it found when it ends: the DOS prompt and the cleared
    // screen it leaves are in mode 7, its own screens in mode 3.
    host::Options options;
    options.fpu = "soft";
    options.command_tail = " SA";
    options.start_video_mode = 7;
    std::string error;
    const std::optional<sim::MachineConfig> config = host::machine_config(options, error);
    ASSERT_TRUE(config) << error;
    Heard heard;
    sim::Machine machine(*config);
    machine.set_listener(&heard);
    ASSERT_EQ(host::run_diagnostic(machine, options).ending, sim::Ending::Exited);
    ASSERT_GE(heard.screens.size(), 4u);
    EXPECT_EQ(heard.screens.front().screen.row_text(0), "C:\\>COPTEST SA");
    EXPECT_EQ(heard.screens.front().screen.mode, 7);
    EXPECT_NE(heard.screens[2].screen.row_text(4).find("PRESENT"), std::string::npos);
    EXPECT_EQ(heard.screens[2].screen.mode, 3);
    EXPECT_EQ(machine.visible_screen().mode, 7);
}

}  // namespace
