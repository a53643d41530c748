// The floppy image booted on QEMU's ISA PC (SeaBIOS), with a 486 and with a
// Pentium: the ways out and the boot errors, each screen held against the
// simulated PC's.
#include "tests/booted_image/image_cases.h"

namespace {

using image_suite::Emulator;

class Qemu486WaysOut : public image_cases::Checks {
  protected:
    static void SetUpTestSuite() { launch(Emulator::Qemu486, image_cases::ways_out()); }
};

TEST_F(Qemu486WaysOut, PassWaitsForTheKey) {
    pass_waits_for_the_key();
}
TEST_F(Qemu486WaysOut, SaEndsAtOnceWithReturnCode0) {
    sa_ends_at_once_with_return_code_0();
}
TEST_F(Qemu486WaysOut, HaltPromptShowsAgainRestartsAndIsLeft) {
    halt_prompt_shows_again_restarts_and_is_left();
}
TEST_F(Qemu486WaysOut, DiskTailIsSplitAsDosWould) {
    disk_tail_is_split_as_dos_would();
}

class QemuPentiumWaysOut : public image_cases::Checks {
  protected:
    static void SetUpTestSuite() { launch(Emulator::QemuPentium, image_cases::ways_out()); }
};

TEST_F(QemuPentiumWaysOut, PassWaitsForTheKey) {
    pass_waits_for_the_key();
}
TEST_F(QemuPentiumWaysOut, SaEndsAtOnceWithReturnCode0) {
    sa_ends_at_once_with_return_code_0();
}
TEST_F(QemuPentiumWaysOut, HaltPromptShowsAgainRestartsAndIsLeft) {
    halt_prompt_shows_again_restarts_and_is_left();
}
TEST_F(QemuPentiumWaysOut, DiskTailIsSplitAsDosWould) {
    disk_tail_is_split_as_dos_would();
}

class QemuBootErrors : public image_cases::Checks {
  protected:
    static void SetUpTestSuite() { launch(Emulator::Qemu486, image_cases::boot_errors()); }
};

TEST_F(QemuBootErrors, EachIsSaidOnTheScreen) {
    boot_errors_are_said();
}

}  // namespace
