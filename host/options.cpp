#include "host/options.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <iostream>

namespace host {

namespace {

// COMMAND.COM passes at most 126 characters of a command tail.
constexpr std::size_t DOS_TAIL_LIMIT = 126;

std::optional<uint8_t> parse_hex_byte(const std::string& text) {
    std::string digits = text;
    if (digits.size() > 1 && digits.back() == 'h') {
        digits.pop_back();
    }
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits = digits.substr(2);
    }
    if (digits.empty() || digits.size() > 2) {
        return std::nullopt;
    }
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
    }
    return static_cast<uint8_t>(std::stoul(digits, nullptr, 16));
}

std::string machine_list() {
    std::string text;
    for (const sim::Profile& p : sim::profiles()) {
        text += "  " + p.name + std::string(p.name.size() < 14 ? 14 - p.name.size() : 1, ' ') +
                p.description + "\n";
    }
    return text;
}

std::string fpu_list() {
    std::string text;
    for (const sim::FpuModelInfo& m : sim::fpu_models()) {
        text += "  " + m.name + std::string(m.name.size() < 18 ? 18 - m.name.size() : 1, ' ') +
                m.description + "\n";
    }
    return text;
}

}  // namespace

ParseOutcome parse_options(int argc, char** argv) {
    Options o;
    CLI::App app{
        "coptest: the numeric-coprocessor diagnostic on a simulated PC.\n"
        "Words after -- are the DOS command tail (SA, FAKEFAIL).",
        "coptest"};
    app.footer("Machines:\n" + machine_list() + "\nCoprocessor models:\n" + fpu_list() +
               "\nKey scripts: items separated by spaces: a printable character, F1..F12, ENTER,\n"
               "ESC, SPACE, 0xNN (character NN, scan code 0), and @N (the keys after it are\n"
               "pressed at tick N). Keys before any @ are typed ahead, before the program starts.\n"
               "\nExamples:\n"
               "  coptest -- SA\n"
               "  coptest --machine zefran-286 --fpu absent -- SA\n"
               "  coptest --keys '@5 ENTER'\n"
               "  coptest --keys '@60 F10 @100 F1 @200 t o f f y' -- FAKEFAIL\n");

    std::string model_byte, model_code, signature, pattern_memory, fpu;
    std::vector<std::string> tail_words;
    app.add_option("--machine", o.machine, "machine profile (see the list below)")
        ->default_str(o.machine);
    app.add_option("--model-byte", model_byte, "ROM model byte at F000:FFFE, hex (e.g. FC)");
    app.add_option("--model-code", model_code, "ROM model code at FDFF:000E, hex (e.g. 74)");
    app.add_option("--signature", signature, "ROM part-number signature: match or differ")
        ->check(CLI::IsMember({"match", "differ"}));
    app.add_option("--pattern-memory", pattern_memory, "pattern memory behind port 04C0h: yes or no")
        ->check(CLI::IsMember({"yes", "no"}));
    app.add_option("--fpu", fpu, "coprocessor model (see the list below)")->default_str(o.fpu);
    app.add_flag("--no-video-bios", o.no_video_bios,
                 "a machine without a BIOS video service (DOS console path)");
    app.add_option("--keys", o.keys, "keys pressed during the run (see below)");
    app.add_option("--max-ticks", o.max_ticks,
                   "end a run that is still going at this tick (about 18.2 a second)")
        ->default_val(o.max_ticks)
        ->check(CLI::PositiveNumber);
    app.add_option_function<std::string>(
        "--exit-sequence",
        [&o](const std::string& value) { o.exit_sequence = value; },
        "five letters that leave the failure prompt, for this run");
    app.add_flag("--screens", o.screens,
                 "print every distinct screen the operator saw, each headed by its tick");
    app.add_option("tail", tail_words, "the DOS command tail")->take_all();
    app.positionals_at_end();

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        std::cout << app.help();
        return {std::nullopt, 0};
    } catch (const CLI::ParseError& e) {
        std::cerr << "coptest: " << e.what() << " (see --help)\n";
        return {std::nullopt, 2};
    }

    auto usage = [](const std::string& message) {
        std::cerr << "coptest: " << message << " (see --help)\n";
        return ParseOutcome{std::nullopt, 2};
    };
    if (!model_byte.empty() && !(o.model_byte = parse_hex_byte(model_byte))) {
        return usage("--model-byte takes a hex byte such as FE");
    }
    if (!model_code.empty() && !(o.model_code = parse_hex_byte(model_code))) {
        return usage("--model-code takes a hex byte such as 34");
    }
    if (!signature.empty()) {
        o.signature_matches = signature == "match";
    }
    if (!pattern_memory.empty()) {
        o.pattern_memory = pattern_memory == "yes";
    }
    if (!fpu.empty()) {
        o.fpu = fpu;
    }
    if (o.exit_sequence) {
        std::string& seq = *o.exit_sequence;
        for (char& c : seq) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        bool letters = seq.size() == 5;
        for (char c : seq) {
            letters = letters && c >= 'A' && c <= 'Z';
        }
        if (!letters) {
            return usage("--exit-sequence takes exactly five letters A to Z");
        }
    }

    std::string joined;
    for (const std::string& word : tail_words) {
        joined += (joined.empty() ? "" : " ") + word;
    }
    if (!joined.empty()) {
        o.command_tail = (" " + joined).substr(0, DOS_TAIL_LIMIT);
    }
    return {o, 0};
}

std::optional<sim::MachineConfig> machine_config(const Options& options, std::string& error) {
    const sim::Profile* profile = sim::find_profile(options.machine);
    if (!profile) {
        error = "unknown machine '" + options.machine + "'";
        return std::nullopt;
    }
    std::unique_ptr<sim::Coprocessor> probe = sim::make_coprocessor(options.fpu);
    if (!probe) {
        error = "unknown coprocessor model '" + options.fpu + "'";
        return std::nullopt;
    }
    std::string key_error;
    std::optional<sim::KeyScript> keys = sim::parse_key_script(options.keys, key_error);
    if (!keys) {
        error = "--keys: " + key_error;
        return std::nullopt;
    }

    sim::MachineConfig config;
    config.rom = profile->rom;
    if (options.model_byte) config.rom.model_byte = *options.model_byte;
    if (options.model_code) config.rom.model_code = *options.model_code;
    if (options.signature_matches) config.rom.signature_matches = *options.signature_matches;
    if (options.pattern_memory) config.rom.pattern_memory = *options.pattern_memory;
    config.video_bios = !options.no_video_bios;
    config.fpu = options.fpu;
    config.command_tail = options.command_tail;
    config.keys = *keys;
    config.max_ticks = options.max_ticks;
    return config;
}

}  // namespace host
