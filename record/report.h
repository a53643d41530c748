// The machine-readable record of a run (--report FILE.json).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/message_text.h"
#include "record/options.h"
#include "record/run_record.h"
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

// The version of the report's format (docs/report.schema.json): raised when
// a field changes its meaning or goes; a new field leaves it as it is.
constexpr int REPORT_FORMAT_VERSION = 1;

// A bit pattern as the IEEE single it holds: a JSON number, or "NaN",
// "Infinity" or "-Infinity", which JSON numbers cannot be.
nlohmann::ordered_json pattern_value(uint32_t pattern);

// Whether the halt prompt would take `key` for a letter of an exit sequence.
bool counts_as_letter(const sim::Key& key);

// The key script as it was understood, in the script's own spelling, with
// every key that counts as a letter shown as "*".
std::string masked_key_script(const sim::KeyScript& keys);

// A bit pattern as eight upper-case hex digits.
std::string hex_pattern(uint32_t pattern);

// The whole report as the file holds it, indented, ending with a new line.
std::string report_text(const nlohmann::ordered_json& report);

// A file path or another text the operator gave, for the report. Linux takes
// any bytes in a path; JSON holds only Unicode. Valid UTF-8 is kept as it is,
// a backslash is doubled and every other byte is written as \xNN, so the
// bytes can always be recovered.
std::string path_text(std::string_view bytes);

// Bytes as a DOS program sees them: each one the character code page 437
// shows for it, so that nothing is lost and a DOS "é" (82h) reads as "é".
std::string dos_text(std::string_view bytes);

bool write_text_file(const std::string& path, const std::string& text, std::string& error);

}  // namespace host
