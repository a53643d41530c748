// libFuzzer: a run record made of any bytes (a command tail of any byte
// values, paths and texts with stray bytes, a key script, the numbers and
// verdicts of a run) written as a --report file. The file always parses as
// JSON; the command tail comes back byte for byte through code page 437, each
// path through its escapes; the key script, written in any of the spellings
// the parser takes and split by any white space, comes back as the same keys
// with every key that counts as a letter of an exit sequence masked.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "record/report.h"

namespace {

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// The report's file, in a folder of its own made on the first run.
const std::string& report_path() {
    static const std::string path = [] {
        const char* tmp = getenv("TMPDIR");
        std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/report_fuzzer.XXXXXX";
        check(mkdtemp(folder.data()) != nullptr);
        static std::string made;
        made = folder;
        atexit([] {
            unlink((made + "/r.json").c_str());
            rmdir(made.c_str());
        });
        return folder + "/r.json";
    }();
    return path;
}

// The byte each code page 437 character of the report stands for.
const std::map<std::string, uint8_t>& cp437_bytes() {
    static const std::map<std::string, uint8_t> bytes = [] {
        std::map<std::string, uint8_t> m;
        for (unsigned b = 0; b < 256; ++b) {
            const std::string text = host::dos_text(std::string(1, static_cast<char>(b)));
            check(m.emplace(text, static_cast<uint8_t>(b)).second);  // one text a byte
        }
        return m;
    }();
    return bytes;
}

std::string from_dos_text(const std::string& text) {
    std::string bytes;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t length = host::utf8_length(text, at);
        check(length > 0);
        const auto found = cp437_bytes().find(text.substr(at, length));
        check(found != cp437_bytes().end());
        bytes += static_cast<char>(found->second);
        at += length;
    }
    return bytes;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    check(c >= 'A' && c <= 'F');
    return c - 'A' + 10;
}

// A path as the report writes it, back to its bytes: "\\" is a backslash,
// "\xNN" the byte NN, everything else UTF-8 as it stands.
std::string from_path_text(const std::string& text) {
    std::string bytes;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == '\\') {
            check(at + 1 < text.size());
            if (text[at + 1] == '\\') {
                bytes += '\\';
                at += 2;
                continue;
            }
            check(text[at + 1] == 'x' && at + 3 < text.size());
            bytes += static_cast<char>(hex_digit(text[at + 2]) * 16 + hex_digit(text[at + 3]));
            at += 4;
            continue;
        }
        const std::size_t length = host::utf8_length(text, at);
        check(length > 0);
        bytes.append(text, at, length);
        at += length;
    }
    return bytes;
}

std::string consume_text(FuzzedDataProvider& in, std::size_t longest = 40) {
    return in.ConsumeRandomLengthString(longest);
}

// A key script of items in every spelling the parser takes (a letter in
// either case, 0xNN with hex digits in either case, names in any case,
// ticks), separated by any white space.
std::string consume_key_script(FuzzedDataProvider& in) {
    static const char* const NAMES[] = {"ENTER", "enter", "Esc", "SPACE",
                                        "f1",    "F10",   "F11", "f12"};
    static const char SPACES[] = {' ', '\t', '\n', '\r', '\v', '\f'};
    std::string script;
    uint64_t tick = 0;
    const unsigned items = in.ConsumeIntegralInRange<unsigned>(0, 24);
    for (unsigned i = 0; i < items; ++i) {
        const unsigned gap = in.ConsumeIntegralInRange<unsigned>(1, 3);
        for (unsigned g = 0; g < gap; ++g) {
            script += SPACES[in.ConsumeIntegralInRange<std::size_t>(0, std::size(SPACES) - 1)];
        }
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
            case 0: {  // a printable character
                script += static_cast<char>(in.ConsumeIntegralInRange<int>(0x21, 0x7E));
                break;
            }
            case 1: {
                char hex[8];
                std::snprintf(hex, sizeof hex, in.ConsumeBool() ? "0x%02X" : "0X%02x",
                              in.ConsumeIntegral<uint8_t>());
                script += hex;
                break;
            }
            case 2:
                script += NAMES[in.ConsumeIntegralInRange<std::size_t>(0, std::size(NAMES) - 1)];
                break;
            default:
                tick += in.ConsumeIntegralInRange<uint64_t>(0, 100);
                script += "@" + std::to_string(tick);
                break;
        }
    }
    return script;
}

// The keys with every letter as the "*" key that masks it.
std::vector<sim::Key> masked(std::vector<sim::Key> keys) {
    for (sim::Key& key : keys) {
        if (host::counts_as_letter(key)) {
            key = sim::Key{'*', 0x09};
        }
    }
    return keys;
}

std::vector<std::pair<uint64_t, sim::Key>> masked(const std::vector<sim::TimedKey>& timed) {
    std::vector<std::pair<uint64_t, sim::Key>> keys;
    for (const sim::TimedKey& t : timed) {
        keys.emplace_back(t.tick, masked(std::vector<sim::Key>{t.key})[0]);
    }
    return keys;
}

std::optional<uint8_t> maybe_byte(FuzzedDataProvider& in) {
    if (!in.ConsumeBool()) {
        return std::nullopt;
    }
    return in.ConsumeIntegral<uint8_t>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);

    host::Options options;
    // As DOS stores it: a leading space, then at most 125 bytes of any value.
    const std::string words = in.ConsumeRandomLengthString(125);
    options.command_tail = in.ConsumeBool() && words.empty() ? "" : " " + words;
    options.machine = consume_text(in);
    options.fpu = consume_text(in);
    options.keys = consume_key_script(in);
    options.font = consume_text(in);
    options.speaker_wav = consume_text(in);
    options.screenshot = consume_text(in);
    options.screenshot_dir = consume_text(in);
    options.report = consume_text(in);
    options.model_byte = maybe_byte(in);
    options.model_code = maybe_byte(in);
    options.start_video_mode = maybe_byte(in);
    options.start_video_page = maybe_byte(in);
    if (in.ConsumeBool()) {
        options.signature_matches = in.ConsumeBool();
    }
    if (in.ConsumeBool()) {
        options.pattern_memory = in.ConsumeBool();
    }
    if (in.ConsumeBool()) {
        options.max_ticks = in.ConsumeIntegral<uint64_t>();
    }
    options.no_video_bios = in.ConsumeBool();
    options.screens = in.ConsumeBool();
    options.headless = in.ConsumeBool();
    options.verdict_exit_status = in.ConsumeBool();

    sim::MachineConfig config;
    config.rom.model_byte = in.ConsumeIntegral<uint8_t>();
    config.rom.model_code = in.ConsumeIntegral<uint8_t>();
    config.rom.signature_matches = in.ConsumeBool();
    config.rom.pattern_memory = in.ConsumeBool();
    config.video_bios = in.ConsumeBool();
    config.fpu = options.fpu;
    config.command_tail = options.command_tail;
    std::string key_error;
    const std::optional<sim::KeyScript> keys = sim::parse_key_script(options.keys, key_error);
    check(keys.has_value());
    config.keys = *keys;

    sim::RunResult result;
    result.ending = static_cast<sim::Ending>(in.ConsumeIntegralInRange<int>(0, 4));
    result.return_code = in.ConsumeIntegral<uint8_t>();
    result.message = consume_text(in);

    host::RunSummary summary;
    if (in.ConsumeBool()) {
        summary.kind = consume_text(in, 8);
    }
    const unsigned comparisons = in.ConsumeIntegralInRange<unsigned>(0, host::COMPARISONS_PER_TEST);
    for (unsigned i = 0; i < comparisons; ++i) {
        host::Comparison c;
        c.row = i / 2 + 1;
        c.reciprocal = i % 2 == 1;
        c.expected = in.ConsumeIntegral<uint32_t>();
        c.observed = in.ConsumeIntegral<uint32_t>();
        c.equal = in.ConsumeBool();
        summary.comparisons.push_back(c);
    }
    summary.calculation_tests = in.ConsumeIntegral<unsigned>();
    summary.runs = in.ConsumeIntegral<unsigned>();
    summary.verdict = static_cast<host::Verdict>(in.ConsumeIntegralInRange<int>(0, 4));
    summary.end = static_cast<host::RunEnd>(in.ConsumeIntegralInRange<int>(0, 7));
    const unsigned dropped = in.ConsumeIntegralInRange<unsigned>(0, 3);
    for (unsigned i = 0; i < dropped; ++i) {
        summary.dropped_keys.push_back(
            {in.ConsumeIntegral<uint64_t>(), in.ConsumeIntegral<unsigned>()});
    }

    const host::ReportInput input{options,
                                  config,
                                  result,
                                  summary,
                                  in.ConsumeIntegral<uint64_t>(),
                                  in.ConsumeIntegral<int>(),
                                  in.ConsumeBool(),
                                  in.ConsumeBool()};
    std::string error;
    check(
        host::write_text_file(report_path(), host::report_text(host::build_report(input)), error));
    check(error.empty());
    std::ifstream file(report_path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    check(!text.empty() && text.back() == '\n');
    const nlohmann::json report = nlohmann::json::parse(text, nullptr, false);
    check(!report.is_discarded());

    const nlohmann::json& o = report.at("options");
    const std::string tail = options.command_tail.empty() ? "" : options.command_tail.substr(1);
    check(from_dos_text(o.at("command_tail").get<std::string>()) == tail);
    check(from_path_text(o.at("machine").get<std::string>()) == options.machine);
    check(from_path_text(o.at("fpu").get<std::string>()) == options.fpu);
    check(from_path_text(report.at("coprocessor").at("model").get<std::string>()) == config.fpu);
    const std::pair<const char*, const std::string*> paths[] = {
        {"font", &options.font},
        {"speaker_wav", &options.speaker_wav},
        {"screenshot", &options.screenshot},
        {"screenshot_dir", &options.screenshot_dir},
        {"report", &options.report},
    };
    for (const auto& [name, given] : paths) {
        const nlohmann::json& shown = o.at(name);
        check(given->empty() ? shown.is_null()
                             : from_path_text(shown.get<std::string>()) == *given);
    }
    // No key that the halt prompt would take for a letter of the exit
    // sequence, in any spelling: the report's script, read as a script, is
    // the same keys at the same ticks with each letter masked.
    const std::optional<sim::KeyScript> shown =
        sim::parse_key_script(o.at("keys").get<std::string>(), key_error);
    check(shown.has_value());
    check(shown->typed_ahead == masked(keys->typed_ahead));
    check(masked(shown->timed) == masked(keys->timed));
    for (const sim::TimedKey& t : shown->timed) {
        check(!host::counts_as_letter(t.key));
    }
    for (const sim::Key& key : shown->typed_ahead) {
        check(!host::counts_as_letter(key));
    }
    check(report.at("comparisons").size() == summary.comparisons.size());
    check(report.at("dropped_keys").size() == summary.dropped_keys.size());
    return 0;
}
