#include "host/report.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {

namespace {

std::string hex_byte(uint8_t value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

nlohmann::ordered_json optional_json(const std::string& text) {
    return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

// The key script with every character key shown as "*": a script that types
// the exit sequence must not write it into the report.
std::string masked_keys(const std::string& script) {
    std::string masked;
    std::size_t position = 0;
    while (position < script.size()) {
        const std::size_t start = script.find_first_not_of(" \t", position);
        if (start == std::string::npos) {
            break;
        }
        const std::size_t end = std::min(script.find_first_of(" \t", start), script.size());
        const std::string item = script.substr(start, end - start);
        masked += (masked.empty() ? "" : " ") + (item.size() == 1 ? std::string("*") : item);
        position = end;
    }
    return masked;
}

nlohmann::ordered_json options_json(const Options& o) {
    nlohmann::ordered_json j;
    j["machine"] = o.machine;
    j["model_byte"] = o.model_byte ? nlohmann::ordered_json(hex_byte(*o.model_byte)) : nullptr;
    j["model_code"] = o.model_code ? nlohmann::ordered_json(hex_byte(*o.model_code)) : nullptr;
    j["signature"] = o.signature_matches
                         ? nlohmann::ordered_json(*o.signature_matches ? "match" : "differ")
                         : nullptr;
    j["pattern_memory"] = o.pattern_memory ? nlohmann::ordered_json(*o.pattern_memory) : nullptr;
    j["fpu"] = o.fpu;
    j["no_video_bios"] = o.no_video_bios;
    j["start_video_mode"] =
        o.start_video_mode ? nlohmann::ordered_json(hex_byte(*o.start_video_mode)) : nullptr;
    j["start_video_page"] =
        o.start_video_page ? nlohmann::ordered_json(*o.start_video_page) : nullptr;
    j["keys"] = masked_keys(o.keys);
    j["max_ticks"] = o.max_ticks ? nlohmann::ordered_json(*o.max_ticks) : nullptr;
    j["screens"] = o.screens;
    j["headless"] = o.headless;
    j["fast"] = o.fast;
    j["mute"] = o.mute;
    j["sound"] = o.sound;
    j["font"] = optional_json(o.font);
    j["speaker_wav"] = optional_json(o.speaker_wav);
    j["screenshot"] = optional_json(o.screenshot);
    j["screenshot_dir"] = optional_json(o.screenshot_dir);
    j["report"] = optional_json(o.report);
    j["verdict_exit_status"] = o.verdict_exit_status;
    // The command tail as the program found it, without DOS's leading space.
    j["command_tail"] = o.command_tail.empty() ? "" : o.command_tail.substr(1);
    return j;
}

}  // namespace

std::string hex_pattern(uint32_t pattern) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(pattern));
    return text;
}

nlohmann::ordered_json build_report(const ReportInput& in) {
    const sim::RomSettings& rom = in.config.rom;
    nlohmann::ordered_json j;
    j["machine"] = {
        {"profile", in.options.machine},
        {"model_byte", hex_byte(rom.model_byte)},
        {"model_code", hex_byte(rom.model_code)},
        {"signature", rom.signature_matches ? "match" : "differ"},
        {"pattern_memory", rom.pattern_memory},
        {"video_bios", in.config.video_bios},
    };
    j["coprocessor"] = {
        {"model", in.config.fpu},
        {"kind", in.summary.kind ? nlohmann::ordered_json(*in.summary.kind) : nullptr},
    };

    nlohmann::ordered_json comparisons = nlohmann::ordered_json::array();
    for (const Comparison& c : in.summary.comparisons) {
        comparisons.push_back({
            {"row", c.row},
            {"n", c.row + 1},
            {"value", c.reciprocal ? "1/n!" : "n!"},
            {"expected", hex_pattern(c.expected)},
            {"observed", hex_pattern(c.observed)},
            {"mark", c.equal ? "P" : "F"},
        });
    }
    j["comparisons"] = comparisons;
    j["calculation_tests"] = in.summary.calculation_tests;
    j["runs"] = in.summary.runs;
    j["verdict"] = in.summary.verdict == Verdict::Unknown
                       ? nlohmann::ordered_json(nullptr)
                       : nlohmann::ordered_json(verdict_name(in.summary.verdict));
    j["options"] = options_json(in.options);
    j["return_code"] =
        in.result.ending == sim::Ending::Exited && in.summary.end != RunEnd::Interrupted
            ? nlohmann::ordered_json(in.result.return_code)
            : nullptr;
    j["ending"] = {
        {"path", run_end_name(in.summary.end)},
        {"message", in.result.ending == sim::Ending::Exited ? "" : in.result.message},
        {"ticks", in.ticks},
    };
    j["view"] = {{"terminal", in.terminal}, {"real_time", in.real_time}};
    j["exit_status"] = in.exit_status;
    return j;
}

bool write_text_file(const std::string& path, const std::string& text, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        error = path + ": could not be written";
        return false;
    }
    return true;
}

}  // namespace host
