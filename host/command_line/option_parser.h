// The Linux program's command line: the options of record/options.h read from
// argv, with --help and the lists answered on the spot.
#pragma once

#include <optional>

#include "record/options.h"

namespace host {

// What parse_options made of argv.
struct ParseOutcome {
    std::optional<Options> options;  // set when the program should run
    int exit_status = 0;             // otherwise: 0 after --help or a list, 2 after a usage error
};

ParseOutcome parse_options(int argc, char** argv);

}  // namespace host
