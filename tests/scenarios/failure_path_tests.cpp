// The failure path of whole runs: the prompt under the report, restarts that
// never nest, and leaving through the exit sequence with the machine restored.
#include <gtest/gtest.h>

#include "driver/test_driver.h"
#include "tests/support/expected_screens.h"
#include "tests/support/scenario.h"
#include "tests/support/trace_readers.h"

namespace {

using expected::Kind;

// Video mode sets the program asked for.
std::size_t mode_sets(const sim::Machine& m) {
    std::size_t n = 0;
    for (const sim::InterruptCall& c : m.interrupt_calls()) {
        n += c.vector == 0x10 && c.in.ah() == 0x00;
    }
    return n;
}

uint32_t bits(pc::FarPointer p) {
    return uint32_t(p.segment) << 16 | p.offset;
}

TEST(FailurePath, PromptBlinksUnderTheFailureText) {
    sim::MachineConfig config = scenario::machine("moltrix-386", "soft", "FAKEFAIL");
    config.max_ticks = 100;
    scenario::Run run = scenario::run(config);
    EXPECT_EQ(run.result.ending, sim::Ending::TickLimit);

    // Collect row 20 of every screen the operator saw, with its tick.
    std::vector<std::pair<uint64_t, std::string>> prompt;
    for (const sim::SeenScreen& seen : run.machine->seen_screens()) {
        if (seen.screen.row_text(19) != expected::failure_line(Kind::C80387)) {
            ASSERT_TRUE(prompt.empty()) << "the failure text went away at tick " << seen.tick;
            continue;  // still setting up
        }
        const std::string row = seen.screen.row_text(expected::PROMPT_ROW);
        if (prompt.empty() || prompt.back().second != row) {
            prompt.emplace_back(seen.tick, row);
        }
    }
    // The messages alternate, each shown from about tick 20j + 10 to 20j + 20.
    std::vector<std::pair<uint64_t, std::string>> messages;
    for (const auto& entry : prompt) {
        if (!entry.second.empty()) {
            messages.push_back(entry);
        }
    }
    ASSERT_GE(messages.size(), 4u);
    for (std::size_t j = 0; j < messages.size(); ++j) {
        EXPECT_EQ(messages[j].second,
                  j % 2 == 0 ? expected::prompt_failure_line() : expected::prompt_choice_line());
        EXPECT_EQ(messages[j].first, 20 * j + 10) << j;
    }
    // The screen the operator saw last, the message included.
    const std::vector<std::string> last = run.last_rows();
    EXPECT_EQ(last[19], expected::failure_line(Kind::C80387));
}

// What a machine of this configuration holds before the program runs.
struct StartState {
    uint32_t tick_vector;
    uint32_t timer_vector;
    uint8_t port61;
};
StartState start_state(const sim::MachineConfig& config) {
    sim::Machine machine(config);
    return {bits(machine.vector(0x1C)), bits(machine.vector(0x08)), machine.speaker_port()};
}

void expect_restored(const scenario::Run& run, const sim::MachineConfig& config,
                     const StartState& start) {
    ASSERT_EQ(run.result.ending, sim::Ending::Exited) << run.result.message;
    EXPECT_EQ(run.result.return_code, 0);
    EXPECT_EQ(run.machine->video_mode(), config.start_video_mode);
    EXPECT_EQ(run.machine->active_page(), config.start_video_page);
    EXPECT_EQ(bits(run.machine->vector(0x1C)), start.tick_vector);
    EXPECT_EQ(bits(run.machine->vector(0x08)), start.timer_vector);
    EXPECT_EQ(run.machine->speaker_port(), start.port61);
    EXPECT_TRUE(run.machine->interrupts_enabled());
    // One save, in the first run; the restore loads it back at the end.
    EXPECT_EQ(trace_readers::fpu_count(*run.machine, sim::FpuOp::FNSAVE), 1u);
    EXPECT_EQ(trace_readers::fpu_count(*run.machine, sim::FpuOp::FRSTOR), 1u);
    EXPECT_EQ(run.machine->coprocessor().state_image()[1], 0x03);
}

TEST(FailurePath, ExitSequenceRestoresEverythingFoundAtStart) {
    sim::MachineConfig config =
        scenario::machine("zefran-286", "soft", "FAKEFAIL", "@30 t o f f y");
    config.start_video_mode = 1;
    config.start_video_page = 2;
    const StartState start = start_state(config);
    scenario::Run run = scenario::run(config);
    expect_restored(run, config, start);
    EXPECT_EQ(expected::join(run.last_rows()),
              expected::join(
                  expected::failure_screen("ZEFRAN (286)", Kind::C80287, expected::sound_rows())));
    // Tones sounded until the first key, read when cycle 2 ended at about
    // tick 40, and none after it.
    const std::vector<sim::Tone> tones = run.machine->tones();
    ASSERT_EQ(tones.size(), 4u);
    EXPECT_LE(tones.back().end_clock, 41 * sim::CLOCKS_PER_TICK);
}

TEST(FailurePath, MonitorShowsThePromptAgainAndRestartsNeverNest) {
    // F10, then F1 three times, each restart failing again under FAKEFAIL,
    // then the exit sequence.
    sim::MachineConfig config = scenario::machine("moltrix-386", "soft", "FAKEFAIL SA",
                                                  "@30 F10 @70 F1 @110 F1 @150 F1 @190 T O F F Y");
    const StartState start = start_state(config);
    scenario::Run run = scenario::run(config);
    expect_restored(run, config, start);

    // Every run drew the frame and probed; only the first one set a mode
    // (the console clear and mode 3), and the shut-down two more.
    EXPECT_EQ(trace_readers::fpu_count(*run.machine, sim::FpuOp::FNINIT), 4u);
    EXPECT_EQ(mode_sets(*run.machine), 4u);
    EXPECT_EQ(expected::join(run.last_rows()),
              expected::join(
                  expected::failure_screen("MOLTRIX (386)", Kind::C80387, expected::sound_rows())));
    // F10 brought the prompt straight back: still beeping in its next cycle.
    bool beeped_after_monitor = false;
    for (const sim::Tone& tone : run.machine->tones()) {
        beeped_after_monitor = beeped_after_monitor || tone.start_clock > 42 * sim::CLOCKS_PER_TICK;
    }
    EXPECT_TRUE(beeped_after_monitor);
}

TEST(FailurePath, ManyRestartsEachRunAgainAndLeaveCleanly) {
    std::string keys;
    for (int i = 0; i < 60; ++i) {
        keys += "@" + std::to_string(30 + 40 * i) + " F1 ";
    }
    keys += "@2510 T O F F Y";
    sim::MachineConfig config = scenario::machine("veltra", "soft", "FAKEFAIL", keys);
    config.max_ticks = 4000;
    config.start_video_page = 3;
    const StartState start = start_state(config);
    scenario::Run run = scenario::run(config);
    expect_restored(run, config, start);
    EXPECT_EQ(trace_readers::fpu_count(*run.machine, sim::FpuOp::FNINIT), 61u);
}

TEST(FailurePath, RestartAfterTheCoprocessorVanishedTakesTheAbsentPath) {
    // The coprocessor is taken away while the prompt blinks.
    class Vanish : public sim::Observer {
      public:
        void time_advanced(sim::Machine& machine) override {
            if (!done && machine.ticks() >= 25) {
                machine.set_coprocessor(sim::make_coprocessor("absent"));
                done = true;
            }
        }
        bool done = false;
    } vanish;

    sim::MachineConfig config = scenario::machine("moltrix-386", "soft", "FAKEFAIL SA", "@30 F1");
    sim::Machine machine(config);
    machine.set_observer(&vanish);
    const sim::RunResult result = machine.run_program(&program_entry);
    ASSERT_EQ(result.ending, sim::Ending::Exited) << result.message;
    EXPECT_EQ(expected::join(scenario::rows_of(machine.last_seen_screen())),
              expected::join(expected::absent_screen("MOLTRIX (386)", Kind::C80387, true)));
    // The vanished coprocessor is never asked to restore.
    EXPECT_EQ(trace_readers::fpu_count(machine, sim::FpuOp::FRSTOR), 0u);
}

TEST(FailurePath, FaultModelsReachThePromptThroughRealMarks) {
    for (const char* fpu : {"div-ulp", "mul-nan"}) {
        sim::MachineConfig config = scenario::machine("nimbra-ii", fpu, "SA");
        config.max_ticks = 50;
        scenario::Run run = scenario::run(config);
        EXPECT_EQ(run.result.ending, sim::Ending::TickLimit) << fpu;
        EXPECT_EQ(run.last_rows()[19], expected::failure_line(Kind::C8087)) << fpu;
        EXPECT_GE(run.machine->tones().size(), 2u) << fpu;
    }
}

}  // namespace
