// The files a run is to write, checked before the run starts: a mistyped
// folder or two outputs given one name should cost nothing, not a whole
// live session.
#pragma once

#include <string>

#include "host/options.h"

namespace host {

// False, with one line that names the option and the path, when an output
// cannot be written where it is to go, when two outputs (or an output and
// the --font file) are one file, or when an output would replace a folder.
bool check_output_paths(const Options& options, std::string& error);

}  // namespace host
