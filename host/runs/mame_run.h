// COPTEST.EXE itself on MAME's exact 8088 (--mame): the driver epc with its
// 8087, or ibm5160 without a coprocessor (--no-8087), headless under the
// loader of emulators/mame/, printing the screens the program showed and its
// return code as --dosbox does.
#pragma once

#include "record/options.h"

namespace host {

int run_in_mame(const Options& options);

}  // namespace host
