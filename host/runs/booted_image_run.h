// The floppy image itself booted on an emulator nobody here wrote (--qemu,
// --bochs): a copy of coptest.img with the command tail in its TAIL.TXT
// (and --coptest-exe as its COPTEST.EXE), booted headless and watched from
// outside, printing the screens the program showed and the return code the
// stand-in showed, as --dosbox and --mame do.
#pragma once

#include "record/options.h"

namespace host {

int run_on_qemu(const Options& options);
int run_on_bochs(const Options& options);

}  // namespace host
