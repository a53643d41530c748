// coptest on Linux: the diagnostic on a simulated PC.
#include <csignal>
#include <iostream>

#include "base/leftovers.h"
#include "base/standard_output.h"
#include "host/command_line/option_parser.h"
#include "host/runs/booted_image_run.h"
#include "host/runs/dosbox_run.h"
#include "host/runs/mame_run.h"
#include "host/runs/matrix.h"
#include "host/runs/program.h"

int main(int argc, char** argv) {
    host::guard_standard_streams();
    host::install_leftover_handlers();
    // A file size limit makes a write fail with "File too large" instead of
    // killing the program, which then keeps the old file and says why.
    std::signal(SIGXFSZ, SIG_IGN);

    host::ParseOutcome parsed = host::parse_options(argc, argv);
    int status = parsed.exit_status;
    if (parsed.options) {
        status = parsed.options->dosbox   ? host::run_in_dosbox(*parsed.options)
                 : parsed.options->mame   ? host::run_in_mame(*parsed.options)
                 : parsed.options->qemu   ? host::run_on_qemu(*parsed.options)
                 : parsed.options->bochs  ? host::run_on_bochs(*parsed.options)
                 : parsed.options->matrix ? host::run_matrix(*parsed.options)
                                          : host::run_coptest(*parsed.options);
    }

    std::string error;
    if (!host::finish_standard_output(error)) {
        std::cerr << "coptest: " << error << "\n";
        // Whatever the verdict: a script must not take what it could not read
        // for a result.
        status = 2;
    }
    return status;
}
