// coptest --qemu and --bochs: the floppy image booted on each, printed as
// --dosbox and --mame print their runs, and the options that go with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/host/subprocess.h"
#include "tests/support/expected_screens.h"

namespace {

using host_test::run_coptest;

const std::string PASS_WAITING =
    expected::join(expected::pass_screen("UNKNOWN TYPE", expected::Kind::C8087, false));

TEST(BootedImageRun, EachEmulatorShowsThePassScreenAndReturnCode0) {
    for (const char* emulator : {"--qemu", "--bochs"}) {
        SCOPED_TRACE(emulator);
        const host_test::Outcome run = run_coptest({emulator, "--keys", "@5 a"}, 90);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, PASS_WAITING + "DOS return code 0\n");
        // The verdict of the live view, read from the screen the emulator showed.
        const std::string name = std::string(emulator) == "--qemu" ? "QEMU" : "Bochs";
        EXPECT_EQ(
            run.err.rfind("coptest: " + name + ": verdict: pass; 8087 present, F marks: none (", 0),
            0u)
            << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

// The program clears the pass screen of an SA run at once: Bochs stops at
// the mode set that clears it, QEMU's looks from outside see only the end.
TEST(BootedImageRun, SaEndsWithReturnCode0) {
    const host_test::Outcome bochs = run_coptest({"--bochs", "--", "SA"}, 90);
    EXPECT_EQ(bochs.status, 0) << bochs.err;
    EXPECT_EQ(bochs.out,
              expected::join(expected::pass_screen("UNKNOWN TYPE", expected::Kind::C8087, true)) +
                  "DOS return code 0\n");
    const host_test::Outcome qemu = run_coptest({"--qemu", "--", "SA"}, 90);
    EXPECT_EQ(qemu.status, 0) << qemu.err;
    EXPECT_EQ(qemu.out, "DOS return code 0\n");
}

TEST(BootedImageRun, StoppedRunSaysWhatItWaitedFor) {
    const struct {
        std::vector<std::string> arguments;
        std::string said;
    } cases[] = {
        {{"--qemu"},
         "coptest: QEMU: COPTEST.EXE was stopped at tick 2"},  // 25 ticks after the last key
        {{"--bochs", "--max-ticks", "100", "--keys", "@900 F1", "--", "FAKEFAIL"},
         "coptest: Bochs: COPTEST.EXE was stopped at its limit of 100 ticks, at the halt prompt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const host_test::Outcome run = run_coptest(c.arguments, 90);
        // Stopped, not refused: the verdict the screen shows, then where.
        EXPECT_EQ(run.status, 4);
        const size_t second = run.err.find('\n') + 1;
        EXPECT_NE(run.err.rfind(": verdict: ", second), std::string::npos) << run.err;
        EXPECT_EQ(run.err.compare(second, c.said.size(), c.said), 0) << run.err;
    }
}

// --coptest-exe goes onto the copy of the disk; one cut short is refused by
// its header before the emulator starts (the disk's own message for a cut
// file is shown by the image suites).
TEST(BootedImageRun, ACutProgramIsRefusedBeforeTheEmulatorStarts) {
    const std::filesystem::path cut =
        std::filesystem::path(::testing::TempDir()) / "cut-COPTEST.EXE";
    {
        std::ifstream in(COPTEST_EXE_PATH, std::ios::binary);
        std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(cut, std::ios::binary) << program.substr(0, 2048);
    }
    const host_test::Outcome run = run_coptest({"--bochs", "--coptest-exe", cut.string()}, 90);
    std::filesystem::remove(cut);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("is not an MS-DOS executable (its header gives an image of"),
              std::string::npos)
        << run.err;
}

TEST(BootedImageRun, WhatCannotRunIsRefusedWithTheReason) {
    const struct {
        std::vector<std::string> arguments;
        host_test::Environment environment;
        std::string said;
    } cases[] = {
        // QEMU presses keys of its keyboard; no key gives B1h without a scan code.
        {{"--qemu", "--keys", "0xB1"},
         {},
         "coptest: --keys: no key of QEMU's keyboard gives character b1h with scan code 0h"},
        {{"--qemu", "--", "SA"},
         {{"PATH", "/nonexistent"}},
         "coptest: --qemu needs what is missing here:\n"
         "  qemu-system-i386 (not on PATH; scripts/setup.sh installs qemu-system-x86)\n"
         "  mcopy, to write the command tail on a copy of the disk (scripts/setup.sh installs "
         "mtools)\n"},
        {{"--qemu", "--bochs"}, {}, "coptest: --qemu and --bochs are two emulators: choose one"},
        {{"--bochs", "--harness-exe", "H.EXE"},
         {},
         "coptest: --harness-exe does not apply to --bochs"},
        {{"--qemu", "--fpu", "absent"}, {}, "coptest: --fpu does not apply to --qemu"},
        {{"--bochs", "--max-ticks", "70000"},
         {},
         "coptest: --max-ticks is at most 65535 with --bochs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const host_test::Outcome run = host_test::run_coptest_in(c.environment, c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.rfind(c.said, 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
