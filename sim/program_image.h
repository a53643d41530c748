// The program's writable static data, put back to its load image for every
// run, as loading the program from disk would.
#pragma once

#include <cstddef>

namespace sim {

// Takes the image the first time (normally before main runs), then copies the
// initialised data back and zeroes the uninitialised data. Does nothing when
// the program is not linked in.
void reload_program_image();

// Sizes of the two areas; zero without the program.
size_t program_data_size();
size_t program_bss_size();

}  // namespace sim
