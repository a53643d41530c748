// The whole family at once (--matrix): the diagnostic run headless on every
// machine profile, or on every profile with every coprocessor model, and one
// table of what each run showed.
#pragma once

#include <string>
#include <vector>

#include "record/options.h"

namespace host {

// One run of the matrix as its table row shows it.
struct MatrixRow {
    std::string machine;     // profile name
    std::string model_name;  // as the title shows it, without the centring
    std::string expected;    // the coprocessor kind the texts name, "" if none
    std::string fpu;         // the coprocessor model fitted
    std::string verdict;     // "pass", "fail", ... or "none"
    std::string f_marks;     // "3:PF 5:FF": the rows with an F, marks n! then 1/n!
    int status = 0;          // as --verdict-exit-status would give it
    std::string rom;         // what the options changed in the profile's ROM, "" if nothing
};

// The table, one row a run, with a header line; a column "ROM" when the
// options changed a profile's ROM, so that such a row is not taken for the
// profile as it is.
std::string matrix_table(const std::vector<MatrixRow>& rows);

// Of two verdict exit statuses the worse: no verdict (2) before a failure (1)
// before no coprocessor (3) before a pass (0).
int worse_status(int a, int b);

// Runs the matrix the options ask for, prints the table and writes the report;
// returns the exit status.
int run_matrix(const Options& options);

}  // namespace host
