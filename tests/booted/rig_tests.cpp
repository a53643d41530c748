// The QEMU and Bochs rigs on a boot sector of their own (rig_image.asm):
// what the machine shows is read back, keys of the script go in at their
// ticks as the BIOS gives them, the end the image shows is found, and a wait
// that no key ends stops the run.
#include <gtest/gtest.h>

#include "emulators/bochs/bochs_runner.h"
#include "emulators/process/headless_process.h"
#include "emulators/qemu/qemu_runner.h"

namespace {

namespace fs = std::filesystem;

booted::Watch rig_watch() {
    booted::Watch watch;
    watch.started = [](const harness::Screen& screen) {
        return booted::rows_of(screen)[0].starts_with("RIG READY");
    };
    watch.ended = [](const harness::Screen& screen) -> std::optional<int> {
        if (booted::rows_of(screen)[4] == "RETURN CODE 07") {
            return 7;
        }
        return std::nullopt;
    };
    watch.failed = [](const harness::Screen&) { return std::optional<std::string>(); };
    return watch;
}

booted::Scenario scenario_with(const std::string& keys) {
    booted::Scenario scenario;
    std::string error;
    const std::optional<sim::KeyScript> script = sim::parse_key_script(keys, error);
    EXPECT_TRUE(script) << error;
    scenario.keys = script.value_or(sim::KeyScript{});
    scenario.tick_limit = 400;
    scenario.marks = {"KEY 3B00"};
    return scenario;
}

// Each run in a folder of its own, removed afterwards.
struct Folder {
    fs::path path;
    Folder() {
        std::string error;
        path = emulators::make_run_folder("rig", error);
        EXPECT_FALSE(path.empty()) << error;
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

using Runner = std::function<booted::Result(const fs::path& folder, const booted::Scenario&)>;

booted::Result on_qemu(const fs::path& folder, const booted::Scenario& scenario) {
    qemu::Bench bench;
    bench.image = RIG_IMAGE;
    bench.folder = folder;
    return qemu::run_image(bench, rig_watch(), scenario);
}

booted::Result on_bochs(const fs::path& folder, const booted::Scenario& scenario) {
    bochs::Bench bench;
    bench.image = RIG_IMAGE;
    bench.folder = folder;
    return bochs::run_image(bench, rig_watch(), scenario);
}

std::vector<std::string> key_rows(const booted::Result& result) {
    std::vector<std::string> rows;
    for (const dosbox::Snapshot& snapshot : result.run.snapshots) {
        const std::string row = booted::rows_of(snapshot.screen)[2];
        if (!row.empty() && (rows.empty() || rows.back() != row)) {
            rows.push_back(row);
        }
    }
    return rows;
}

void keys_go_in_at_their_ticks_and_the_end_is_seen(const Runner& runner) {
    const Folder folder;
    const booted::Result result = runner(folder.path, scenario_with("@2 a @6 F1 @10 T @14 q"));
    ASSERT_EQ(result.error, "");
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.run.report.outcome, harness::CHILD_ENDED);
    EXPECT_EQ(result.run.report.return_code, 7);
    EXPECT_EQ(result.run.report.keys_released, 4);
    // The coprocessor answered FNINIT with its control word.
    ASSERT_FALSE(result.run.snapshots.empty());
    EXPECT_EQ(booted::rows_of(result.run.snapshots.front().screen)[0], "RIG READY 037F");
    // The last key's screen is the end's.
    EXPECT_EQ(key_rows(result), (std::vector<std::string>{"KEY 1E61", "KEY 3B00", "KEY 1454"}));
    ASSERT_TRUE(result.end_screen);
    EXPECT_EQ(booted::rows_of(*result.end_screen)[2], "KEY 1071");
    const harness::Screen& first = result.run.snapshots.front().screen;
    EXPECT_EQ(first.video_mode, 3);
    EXPECT_EQ(first.cells[1], 0x1f);  // the attribute is read with the character
    // F1 went in at tick 6 (more than five ticks after the start, which
    // fell somewhere inside tick 0): its screen came after that, and before
    // the end.
    ASSERT_TRUE(result.marks[0]);
    EXPECT_GT(*result.marks[0], result.start_seconds + 5 / 18.3);
    EXPECT_LE(*result.marks[0], result.end_seconds);
    EXPECT_GE(result.run.report.progress.ticks, 14);
}

void a_wait_no_key_ends_stops_the_run(const Runner& runner) {
    const Folder folder;
    const booted::Result result = runner(folder.path, scenario_with(""));
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.run.report.outcome, harness::CHILD_WAITED_IN_VAIN);
    EXPECT_GE(result.run.report.progress.ticks, harness::KEY_WAIT_IN_VAIN_TICKS);
    EXPECT_LT(result.run.report.progress.ticks, 100);
    ASSERT_EQ(result.run.snapshots.size(), 1u);
    EXPECT_FALSE(result.marks[0]);
}

TEST(QEMU, KeysGoInAtTheirTicksAndTheEndIsSeen) {
    keys_go_in_at_their_ticks_and_the_end_is_seen(on_qemu);
}
TEST(QEMU, AWaitNoKeyEndsStopsTheRun) {
    a_wait_no_key_ends_stops_the_run(on_qemu);
}
TEST(BOCHS, KeysGoInAtTheirTicksAndTheEndIsSeen) {
    keys_go_in_at_their_ticks_and_the_end_is_seen(on_bochs);
}
TEST(BOCHS, AWaitNoKeyEndsStopsTheRun) {
    a_wait_no_key_ends_stops_the_run(on_bochs);
}

}  // namespace
