// The files a run is to write, checked before the run starts: a mistyped
// folder or two outputs given one name should cost nothing, not a whole
// live session.
#pragma once

#include <string>

#include "record/options.h"

namespace host {

// False, with one line that names the option and the path, when an output
// cannot be written where it is to go, when two outputs (or an output and
// the --font file) are one file, when an output would replace a folder, when
// its temporary file's name would be too long, when a picture of
// --screenshot-dir could take its name, or when the --font file cannot be
// read. Standard output ("-") takes one output at most, never beside
// --screens, and a picture or a sound only when it is no terminal.
bool check_output_paths(const Options& options, bool standard_output_is_terminal,
                        std::string& error);

// Whether an output is to go to standard output ("-").
bool writes_standard_output(const Options& options);

}  // namespace host
