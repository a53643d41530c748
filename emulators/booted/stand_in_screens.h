// What the floppy image's boot sector and DOS stand-in show, as the rigs
// recognise it: the program's first screen (its title frame), the return
// code shown after it ended, and a boot error ("COPTEST: ..."), each before
// "press a key to restart".
#pragma once

#include "emulators/booted/booted_run.h"

namespace booted {

Watch stand_in_watch();

}  // namespace booted
