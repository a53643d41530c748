// Bad input and faults the program must survive: any command tail, any ROM,
// any video mode found at start, any key, any coprocessor result. Each ends in
// a complete screen and a normal shut-down.
#include <gtest/gtest.h>

#include <random>

#include "tests/support/expected_screens.h"
#include "tests/support/scenario.h"

namespace {

void expect_normal_end(const scenario::Run& run, const sim::MachineConfig& config) {
    ASSERT_EQ(run.result.ending, sim::Ending::Exited) << run.result.message;
    EXPECT_EQ(run.result.return_code, 0);
    EXPECT_EQ(run.machine->video_mode(), config.start_video_mode);
    const std::vector<std::string> rows = run.last_rows();
    EXPECT_EQ(rows[0], expected::title_rows("x")[0]);
}

TEST(Robustness, AnyCommandTail) {
    std::mt19937 random(7);
    for (int i = 0; i < 200; ++i) {
        sim::MachineConfig config =
            scenario::machine("moltrix-386", "soft", "", "@3 ENTER @40 ENTER");
        const unsigned length = random() % 128;
        for (unsigned n = 0; n < length; ++n) {
            config.command_tail.push_back(char(random()));
        }
        if (i % 4 == 0) {
            config.tail_length = uint8_t(random());  // a corrupt length byte
        }
        scenario::Run run = scenario::run(config);
        expect_normal_end(run, config);
    }
}

TEST(Robustness, TailOfEveryByteValue) {
    for (unsigned byte = 0; byte < 256; ++byte) {
        sim::MachineConfig config = scenario::machine("moltrix-386", "absent", "", "@3 ENTER");
        config.command_tail = std::string(127, char(byte));
        config.tail_length = 255;
        scenario::Run run = scenario::run(config);
        expect_normal_end(run, config);
    }
}

TEST(Robustness, AnyRomContents) {
    std::mt19937 random(11);
    for (int i = 0; i < 120; ++i) {
        sim::MachineConfig config = scenario::machine("unknown", "soft", "SA");
        config.rom = {uint8_t(random() % 3 == 0 ? 0xFE
                              : random() % 2    ? 0xFC
                                                : random()),
                      random() % 2 == 0, uint8_t(random()), random() % 2 == 0};
        scenario::Run run = scenario::run(config);
        expect_normal_end(run, config);
    }
}

TEST(Robustness, AnyVideoModeFoundAtStart) {
    for (unsigned mode = 0; mode < 256; mode += 7) {
        sim::MachineConfig config = scenario::machine("moltrix-386", "soft", "SA");
        config.start_video_mode = uint8_t(mode);
        scenario::Run run = scenario::run(config);
        ASSERT_EQ(run.result.ending, sim::Ending::Exited) << mode;
        EXPECT_EQ(run.result.return_code, 0);
    }
}

TEST(Robustness, EveryCoprocessorModelEndsNormally) {
    for (const sim::FpuModelInfo& model : sim::fpu_models()) {
        sim::MachineConfig config =
            scenario::machine("moltrix-386", model.name, "SA", "@30 T O F F Y");
        scenario::Run run = scenario::run(config);
        expect_normal_end(run, config);
        const std::vector<std::string> rows = run.last_rows();
        for (unsigned k = 1; k <= 9 && rows[4].find("PRESENT") != std::string::npos &&
                             rows[4].find("NO ") == std::string::npos;
             ++k) {
            EXPECT_EQ(rows[7 + k].size(), 56u) << model.name << " row " << k;
        }
    }
}

}  // namespace
