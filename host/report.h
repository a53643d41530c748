// The machine-readable record of a run (--report FILE.json).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "host/options.h"
#include "host/run_record.h"
#include "sim/machine.h"

namespace host {

struct ReportInput {
    const Options& options;
    const sim::MachineConfig& config;
    const sim::RunResult& result;
    const RunSummary& summary;
    uint64_t ticks = 0;  // tick count at the end of the run
    int exit_status = 0;
    bool terminal = false;   // shown live in a terminal
    bool real_time = false;  // paced to the wall clock
};

// The record: the machine and coprocessor, the kind named on screen, the
// comparisons of the last calculation test, the verdict, the options, the
// return code and how the run ended, in that order. The exit sequence is not
// in it.
nlohmann::ordered_json build_report(const ReportInput& input);

// A bit pattern as eight upper-case hex digits.
std::string hex_pattern(uint32_t pattern);

bool write_text_file(const std::string& path, const std::string& text, std::string& error);

}  // namespace host
