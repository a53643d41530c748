// A run that keeps no history: the machine holds nothing that grows with
// time, while what the outputs take as the run goes is what a machine that
// keeps everything would have shown.
#include <gtest/gtest.h>

#include "host/options.h"
#include "host/program.h"
#include "host/run_outputs.h"
#include "host/speaker_wave.h"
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

}  // namespace
