// The cases every emulator boots the image for, and their checks, shared by
// the QEMU and Bochs suites.
#pragma once

#include "tests/booted_image/image_suite.h"

namespace image_cases {

// The pass with its key wait, SA, FAKEFAIL with F10, F1 and the exit
// sequence, and a tail of the disk's file in other case and with a slash.
std::vector<image_suite::Case> ways_out();
// No COPTEST.EXE on the disk, a cut one, a tail longer than DOS passes.
std::vector<image_suite::Case> boot_errors();

class Checks : public image_suite::Launched {
  protected:
    static void pass_waits_for_the_key();
    static void sa_ends_at_once_with_return_code_0();
    static void halt_prompt_shows_again_restarts_and_is_left();
    static void disk_tail_is_split_as_dos_would();
    static void boot_errors_are_said();
};

}  // namespace image_cases
