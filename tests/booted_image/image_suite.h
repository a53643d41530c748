// What the suites of the floppy image booted on QEMU and Bochs share: one
// run of the emulator for each case, on a copy of coptest.img with the
// case's changes, made once for the suite; and the comparison with the
// simulated PC running the same scenario on the ROM the emulator's BIOS
// presents.
//
// Both BIOSes present an AT's model byte (FCh) and no part-number
// signature, so every run shows "UNKNOWN TYPE" with the 8087 texts. Neither
// emulator's coprocessor can be taken away, so the absent path is the
// simulated PC's and MAME's only.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "emulators/booted/booted_run.h"
#include "emulators/booted/floppy_variant.h"
#include "sim/machine.h"

namespace image_suite {

enum class Emulator { Qemu486, QemuPentium, Bochs };

std::string name_of(Emulator emulator);

// The exit sequence built into COPTEST.EXE as key-script items ("T O F F Y").
std::string exit_sequence_keys();

struct Case {
    Case(std::string name_, booted::FloppyChanges changes_, std::string keys_ = "")
        : name(std::move(name_)), changes(std::move(changes_)), keys(std::move(keys_)) {}
    std::string name;
    booted::FloppyChanges changes;
    std::string keys;  // the simulated PC's key script, pressed at the same ticks
    uint32_t tick_limit = 400;
    // Instead of the stand-in's end: a watch of the case's own.
    std::optional<booted::Watch> watch;
    // A DOS floppy booted from drive A:, the image in drive B:.
    std::optional<std::string> dos_disk;
    bool stop_at_key_wait_in_vain = true;
};

// A COPTEST.EXE cut after its first `bytes`, in the suite's folder.
std::string cut_program(size_t bytes);

class Launched : public ::testing::Test {
  protected:
    static void launch(Emulator emulator, std::vector<Case> cases);
    static void TearDownTestSuite();

    // The case's result; fails the test when its run broke down.
    static const booted::Result* result_of(std::string_view name);

    // The program ended with return code 0 as the stand-in shows it, and
    // each of its screens is among the simulated PC's for the same command
    // tail and keys, cell for cell.
    static const booted::Result* checked_run(std::string_view name);
    static void expect_same_screens_as_simulated(const booted::Result& result,
                                                 std::string_view tail, std::string_view keys);

    // The prompt lines seen, in order, a repeat of the one before left out.
    static std::vector<std::string> prompt_lines(const booted::Result& result);

    static Emulator emulator_;

  private:
    static std::vector<Case> cases_;
    static std::vector<booted::Result> results_;
};

}  // namespace image_suite
