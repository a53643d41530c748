#include "record/report.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/output_file.h"

namespace host {

namespace {

std::string hex_byte(uint8_t value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

nlohmann::ordered_json optional_json(const std::string& text) {
    return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(path_text(text));
}

// A key as the key script spells it.
std::string key_item(const sim::Key& key) {
    static const std::pair<sim::Key, const char*> NAMED[] = {
        {{0x0D, 0x1C}, "ENTER"}, {{0x1B, 0x01}, "ESC"}, {{0x20, 0x39}, "SPACE"},
        {{0x00, 0x85}, "F11"},   {{0x00, 0x86}, "F12"},
    };
    for (const auto& [named, name] : NAMED) {
        if (key == named) {
            return name;
        }
    }
    if (key.character == 0 && key.scan >= 0x3B && key.scan <= 0x44) {
        return "F" + std::to_string(key.scan - 0x3B + 1);
    }
    std::string error;
    const std::string printable(1, static_cast<char>(key.character));
    if (key.character > 0x20 && key.character < 0x7F) {
        const std::optional<sim::KeyScript> as_typed = sim::parse_key_script(printable, error);
        if (as_typed && as_typed->typed_ahead.size() == 1 && as_typed->typed_ahead[0] == key) {
            return printable;
        }
    }
    return "0x" + hex_byte(key.character);
}

}  // namespace

bool counts_as_letter(const sim::Key& key) {
    // The halt prompt folds a-z to A-Z and compares the character alone.
    const uint8_t c = key.character;
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string masked_key_script(const sim::KeyScript& keys) {
    std::string masked;
    auto add = [&masked](const std::string& item) { masked += (masked.empty() ? "" : " ") + item; };
    // Every letter key is "*", however it was written (q, Q, 0x51): a script
    // that types the exit sequence must not write it into the report.
    auto add_key = [&add](const sim::Key& key) {
        add(counts_as_letter(key) ? "*" : key_item(key));
    };
    for (const sim::Key& key : keys.typed_ahead) {
        add_key(key);
    }
    std::optional<uint64_t> tick;
    for (const sim::TimedKey& timed : keys.timed) {
        if (!tick || *tick != timed.tick) {
            tick = timed.tick;
            add("@" + std::to_string(timed.tick));
        }
        add_key(timed.key);
    }
    return masked;
}

namespace {

nlohmann::ordered_json options_json(const Options& o, const sim::KeyScript& keys) {
    nlohmann::ordered_json j;
    j["machine"] = path_text(o.machine);
    j["model_byte"] = o.model_byte ? nlohmann::ordered_json(hex_byte(*o.model_byte)) : nullptr;
    j["model_code"] = o.model_code ? nlohmann::ordered_json(hex_byte(*o.model_code)) : nullptr;
    j["signature"] = o.signature_matches
                         ? nlohmann::ordered_json(*o.signature_matches ? "match" : "differ")
                         : nullptr;
    j["pattern_memory"] = o.pattern_memory ? nlohmann::ordered_json(*o.pattern_memory) : nullptr;
    j["fpu"] = path_text(o.fpu);
    j["no_video_bios"] = o.no_video_bios;
    j["start_video_mode"] =
        o.start_video_mode ? nlohmann::ordered_json(hex_byte(*o.start_video_mode)) : nullptr;
    j["start_video_page"] =
        o.start_video_page ? nlohmann::ordered_json(*o.start_video_page) : nullptr;
    j["keys"] = masked_key_script(keys);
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
    j["command_tail"] = dos_text(o.command_tail.empty() ? "" : o.command_tail.substr(1));
    return j;
}

}  // namespace

std::string path_text(std::string_view bytes) {
    std::string text;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t length = utf8_length(bytes, at);
        if (length == 0) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<uint8_t>(bytes[at]));
            text += escape;
            ++at;
        } else if (bytes[at] == '\\') {
            text += "\\\\";
            ++at;
        } else {
            text.append(bytes, at, length);
            at += length;
        }
    }
    return text;
}

std::string dos_text(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto code = static_cast<uint8_t>(c);
        // The glyph table draws 00h as a blank; the report keeps the byte.
        text += code == 0 ? std::string(1, '\0') : sim::cp437_to_utf8(code);
    }
    return text;
}

std::string hex_pattern(uint32_t pattern) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(pattern));
    return text;
}

nlohmann::ordered_json pattern_value(uint32_t pattern) {
    float value;
    static_assert(sizeof value == sizeof pattern);
    std::memcpy(&value, &pattern, sizeof value);
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "Infinity" : "-Infinity";
    }
    // Nine significant digits give back every single exactly. (The web
    // page's C++ library has no float to_chars; printing and reading back in
    // one locale keeps the value whatever its decimal point.)
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return std::strtod(text, nullptr);
}

nlohmann::ordered_json build_report(const ReportInput& in) {
    const sim::RomSettings& rom = in.config.rom;
    nlohmann::ordered_json j;
    j["format_version"] = REPORT_FORMAT_VERSION;
    j["machine"] = {
        {"profile", path_text(in.options.machine)},
        {"model_byte", hex_byte(rom.model_byte)},
        {"model_code", hex_byte(rom.model_code)},
        {"signature", rom.signature_matches ? "match" : "differ"},
        {"pattern_memory", rom.pattern_memory},
        {"video_bios", in.config.video_bios},
    };
    // The ROM settings the options changed from the profile's, so that a
    // record of a changed ROM is not read as one of the profile.
    nlohmann::ordered_json changed = nlohmann::ordered_json::array();
    for (const RomChange& change : rom_changes(in.options)) {
        changed.push_back(change.field);
    }
    j["machine"]["rom_changed"] = changed;
    // The texts name the kind the machine's model expects, whether or not one
    // answered: "NO 80387 PRESENT" says that none did.
    const bool answered = in.summary.verdict != Verdict::NoCoprocessor && in.summary.runs > 0;
    const nlohmann::ordered_json expected =
        in.summary.kind ? nlohmann::ordered_json(*in.summary.kind) : nullptr;
    j["coprocessor"] = {
        {"model", path_text(in.config.fpu)},
        {"expected", expected},
        {"answered", in.summary.runs > 0 ? nlohmann::ordered_json(answered) : nullptr},
        {"kind", answered ? expected : nullptr},
    };

    nlohmann::ordered_json comparisons = nlohmann::ordered_json::array();
    for (const Comparison& c : in.summary.comparisons) {
        comparisons.push_back({
            {"row", c.row},
            {"n", c.row + 1},
            {"value", c.reciprocal ? "1/n!" : "n!"},
            {"expected", hex_pattern(c.expected)},
            {"expected_value", pattern_value(c.expected)},
            {"observed", hex_pattern(c.observed)},
            {"observed_value", pattern_value(c.observed)},
            {"mark", c.equal ? "P" : "F"},
        });
    }
    j["comparisons"] = comparisons;
    j["calculation_tests"] = in.summary.calculation_tests;
    j["runs"] = in.summary.runs;
    nlohmann::ordered_json dropped = nlohmann::ordered_json::array();
    for (const sim::DroppedKeys& d : in.summary.dropped_keys) {
        dropped.push_back({{"tick", d.tick}, {"count", d.count}});
    }
    j["dropped_keys"] = dropped;
    j["verdict"] = in.summary.verdict == Verdict::Unknown
                       ? nlohmann::ordered_json(nullptr)
                       : nlohmann::ordered_json(verdict_name(in.summary.verdict));
    j["options"] = options_json(in.options, in.config.keys);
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

std::string report_text(const nlohmann::ordered_json& report) {
    // Every text above is UTF-8 already; should one slip through that is
    // not, it is replaced rather than ending the program.
    return report.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

bool write_text_file(const std::string& path, const std::string& text, std::string& error) {
    return write_file_atomically(path, text, error);
}

}  // namespace host
