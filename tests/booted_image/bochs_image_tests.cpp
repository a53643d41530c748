// The floppy image booted on Bochs's Pentium: the ways out and the boot
// errors, each screen held against the simulated PC's.
#include "tests/booted_image/image_cases.h"

namespace {

using image_suite::Emulator;

class BochsWaysOut : public image_cases::Checks {
  protected:
    static void SetUpTestSuite() { launch(Emulator::Bochs, image_cases::ways_out()); }
};

TEST_F(BochsWaysOut, PassWaitsForTheKey) {
    pass_waits_for_the_key();
}
TEST_F(BochsWaysOut, SaEndsAtOnceWithReturnCode0) {
    sa_ends_at_once_with_return_code_0();
}
TEST_F(BochsWaysOut, HaltPromptShowsAgainRestartsAndIsLeft) {
    halt_prompt_shows_again_restarts_and_is_left();
}
TEST_F(BochsWaysOut, DiskTailIsSplitAsDosWould) {
    disk_tail_is_split_as_dos_would();
}

class BochsBootErrors : public image_cases::Checks {
  protected:
    static void SetUpTestSuite() { launch(Emulator::Bochs, image_cases::boot_errors()); }
};

TEST_F(BochsBootErrors, EachIsSaidOnTheScreen) {
    boot_errors_are_said();
}

}  // namespace
