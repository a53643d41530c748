// Standard output as the Linux program prints to it: a write that fails (a
// full disk, a closed descriptor, /dev/full) is remembered with its reason,
// so that the program can say so and exit non-zero as the standard tools do.
#pragma once

#include <string>

namespace host {

// Run first thing: when descriptor 0, 1 or 2 is closed, /dev/null takes its
// place, so that no file the program opens later becomes its standard output
// by accident. A closed standard output is remembered as a failure.
void guard_standard_streams();

// Writes `text` to standard output; false once any write has failed.
bool print_out(const std::string& text);

// Remembers a failed write of standard output made elsewhere (an output
// file named "-"), with the system's reason.
void note_standard_output_failure(int error_number);

// Whether a write of standard output has failed so far.
bool standard_output_failed();

// Flushes standard output; false with the first failure's reason, as
// "standard output: No space left on device".
bool finish_standard_output(std::string& error);

}  // namespace host
