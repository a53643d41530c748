/*
 * Runs the diagnostic headless on each chosen machine with each chosen coprocessor model and sums
 * the runs up in one table, one optional JSON record and one exit status. run_matrix checks and
 * locks the output paths first, then calls run_cell for each pair, machine by machine. Each cell
 * gives a table row, a record and whether a verdict was reached. The rows and records gather until
 * the last run is done, so a pair that cannot be configured ends the matrix with neither table nor
 * record.
 */
#include "host/runs/matrix.h"

#include <unistd.h>
#include <algorithm>
#include <iostream>

#include "base/message_text.h"
#include "host/outputs/output_locks.h"
#include "host/outputs/output_paths.h"
#include "host/runs/key_wait.h"
#include "ident/model_name.h"
#include "record/diagnostic_run.h"
#include "record/name_match.h"
#include "record/report.h"
#include "record/run_record.h"

namespace host {

namespace {

std::string trimmed(const std::string& text) {
    // Strips spaces only, not tabs or other blanks. Past this test a non-space exists, so
    // find_last_not_of below finds one too: "  AB C " has first 2 and last 5, giving the 4
    // characters "AB C".
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Severity is not numeric order: 0 is mildest, then 3, then 1, and any other status is worst.
int rank(int status) {
    switch (status) {
        case 0:
            return 0;
        case 3:
            return 1;
        case 1:
            return 2;
    }
    return 3;
}

}  // namespace

int worse_status(int a, int b) {
    // On equal rank the first argument stays, so a running worst of 2 is not replaced by a later
    // 4.
    return rank(a) >= rank(b) ? a : b;
}

std::string matrix_table(const std::vector<MatrixRow>& rows) {
    const std::vector<std::string> header = {"machine",     "model name", "expects",
                                             "coprocessor", "verdict",    "F marks (row:n! 1/n!)"};
    // The ROM column appears only when some row has a change; then every row must get a cell for
    // it, to stay in step with the header.
    const bool rom_changed =
        std::any_of(rows.begin(), rows.end(), [](const MatrixRow& r) { return !r.rom.empty(); });
    std::vector<std::vector<std::string>> cells = {header};
    if (rom_changed) {
        cells[0].push_back("ROM");
    }
    for (const MatrixRow& r : rows) {
        cells.push_back({r.machine, r.model_name, r.expected.empty() ? "-" : r.expected, r.fpu,
                         r.verdict, r.f_marks});
        if (rom_changed) {
            cells.back().push_back(r.rom.empty() ? "profile's" : "changed: " + r.rom);
        }
    }
    // Sized from the header, so no row may have more cells than it: the loop below indexes widths
    // by each row's own columns.
    std::vector<std::size_t> widths(cells[0].size(), 0);
    for (const auto& line : cells) {
        for (std::size_t c = 0; c < line.size(); ++c) {
            widths[c] = std::max(widths[c], line[c].size());
        }
    }
    std::string text;
    for (const auto& line : cells) {
        std::string out;
        for (std::size_t c = 0; c < line.size(); ++c) {
            out += line[c];
            if (c + 1 < line.size()) {
                // Two spaces part the columns: in a column 9 wide, "machine" (7) is followed by 4.
                // The last column gets no padding, so lines do not end in blanks.
                out += std::string(widths[c] - line[c].size() + 2, ' ');
            }
        }
        text += out + "\n";
    }
    return text;
}

namespace {

// The machines the matrix runs on: the one --machine names, or every profile.
std::vector<std::string> matrix_machines(const Options& options) {
    return options.machine_given ? std::vector<std::string>{options.machine}
                                 : names_of(sim::profiles());
}

// The coprocessor models fitted to each: every one, or the one --fpu names.
std::vector<std::string> matrix_fpus(const Options& options) {
    return options.every_fpu ? names_of(sim::fpu_models()) : std::vector<std::string>{options.fpu};
}

// One run of the matrix: its row, its record, and whether it reached a verdict.
struct MatrixCell {
    MatrixRow row;
    nlohmann::ordered_json report;
    // Kept beside row.status because, without --verdict-exit-status, the matrix's exit status
    // depends on this alone.
    bool has_verdict;
};

// Runs the diagnostic headless on one machine with one coprocessor model;
// nothing, with the reason said, when the options make no machine of them.
std::optional<MatrixCell> run_cell(const Options& options, const std::string& machine_name,
                                   const std::string& fpu) {
    // A copy per cell, so that the record built from it names this cell's machine and coprocessor,
    // not those of the command line.
    Options o = options;
    o.machine = machine_name;
    o.fpu = fpu;
    std::string error;
    std::optional<sim::MachineConfig> config = machine_config(o, error);
    if (!config) {
        std::cerr << "coptest: " << error << " (see --help)\n";
        return std::nullopt;
    }
    config->max_ticks = effective_max_ticks(o, false);

    sim::Machine machine(*config);
    auto recorder_owner = std::make_unique<RecordingCoprocessor>(sim::make_coprocessor(o.fpu));
    // Taken before the move below empties recorder_owner; the watch and the summary still read the
    // recorder through it.
    const RecordingCoprocessor& recorder = *recorder_owner;
    machine.set_coprocessor(std::move(recorder_owner));
    VerdictWatch watch(recorder, config->keys);
    machine.set_observer(&watch);
    const sim::RunResult result = run_diagnostic(machine, o);
    // The watch is declared after the machine and so destroyed before it; the machine must not
    // keep a pointer to it.
    machine.set_observer(nullptr);
    const RunSummary summary = summarise_run(machine, result, recorder, false);

    // Goes into the row whatever the options; run_matrix uses the worst of these only with
    // --verdict-exit-status.
    const int status = verdict_exit_status(result, summary);
    // The run's own status as the whole matrix counts it: its verdict's
    // with --verdict-exit-status, otherwise whether it reached one.
    const int counted = options.verdict_exit_status
                            ? status
                            : (summary.verdict == Verdict::Unknown ? STOPPED_EXIT_STATUS : 0);
    std::string rom;
    for (const RomChange& change : rom_changes(o)) {
        rom += (rom.empty() ? "" : ", ") + change.shown;
    }
    if (summary.verdict == Verdict::Unknown) {
        std::cerr << "coptest: " << machine_name << " with " << fpu << ": "
                  << ending_message(machine, result, summary, config->keys, true) << "\n";
    }
    // The model name is taken by its fixed length, not up to a terminator, then trimmed so that
    // padding does not widen its column. An unset kind becomes empty, which matrix_table shows as
    // "-".
    return MatrixCell{
        {machine_name, trimmed(std::string(model_name, MODEL_NAME_LENGTH)),
         summary.kind.value_or(""), fpu,
         summary.verdict == Verdict::Unknown ? "none" : verdict_name(summary.verdict),
         f_marks(summary.comparisons), status, rom},
        build_report({o, *config, result, summary, machine.ticks(), counted, false, false}),
        summary.verdict != Verdict::Unknown};
}

// The matrix's record: every run's, and the status of the whole.
bool write_matrix_report(const std::string& path, const nlohmann::ordered_json& reports, int exit) {
    nlohmann::ordered_json document;
    document["format_version"] = REPORT_FORMAT_VERSION;
    document["matrix"] = reports;
    document["exit_status"] = exit;
    std::string error;
    if (!write_text_file(path, document.dump(2) + "\n", error)) {
        std::cerr << "coptest: --report " << shown(error) << "\n";
        return false;
    }
    return true;
}

}  // namespace

int run_matrix(const Options& options) {
    OutputLocks locks;
    // Done before the first run, so a bad path costs no simulation. The locks are tried only once
    // the paths pass, and the object stays in scope until the record is written.
    if (std::string error;
        !check_output_paths(options, isatty(STDOUT_FILENO), error) || !locks.take(options, error)) {
        std::cerr << "coptest: " << error << "\n";
        return 2;
    }
    std::vector<MatrixRow> rows;
    nlohmann::ordered_json reports = nlohmann::ordered_json::array();
    int worst = 0;
    bool every_verdict = true;
    for (const std::string& machine_name : matrix_machines(options)) {
        for (const std::string& fpu : matrix_fpus(options)) {
            std::optional<MatrixCell> cell = run_cell(options, machine_name, fpu);
            if (!cell) {
                return 2;
            }
            worst = worse_status(worst, cell->row.status);
            every_verdict = every_verdict && cell->has_verdict;
            rows.push_back(std::move(cell->row));
            reports.push_back(std::move(cell->report));
        }
    }

    // With --verdict-exit-status, runs of 0, 3 and 1 give 1, the highest ranked; without it, those
    // runs give 0 if each reached a verdict.
    const int exit =
        options.verdict_exit_status ? worst : (every_verdict ? 0 : STOPPED_EXIT_STATUS);
    // A report on standard output ("-") has it to itself.
    if (!writes_standard_output(options)) {
        std::cout << matrix_table(rows);
        std::cout.flush();
    }
    // A failed write replaces the matrix's own status with 2, though the table may already be
    // printed.
    if (!options.report.empty() && !write_matrix_report(options.report, reports, exit)) {
        return 2;
    }
    return exit;
}

}  // namespace host
