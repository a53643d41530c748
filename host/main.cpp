// coptest on Linux: the diagnostic on a simulated PC.
#include "host/matrix.h"
#include "host/options.h"
#include "host/program.h"

int main(int argc, char** argv) {
    host::ParseOutcome parsed = host::parse_options(argc, argv);
    if (!parsed.options) {
        return parsed.exit_status;
    }
    if (parsed.options->matrix) {
        return host::run_matrix(*parsed.options);
    }
    return host::run_coptest(*parsed.options);
}
