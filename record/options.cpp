/*
 * Turns parsed options into the configuration of a simulated machine, and renders the machine
 * profiles and coprocessor models as text or JSON. machine_config lays the given options over the
 * ROM settings of the named profile, while rom_changes compares the same options with that profile
 * and reports only real differences. The text lists share one column layout, and the coprocessor
 * lists take their expected results from fpu_outcome.
 */
#include "record/options.h"

#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/help_layout.h"
#include "base/message_text.h"
#include "record/fpu_outcomes.h"
#include "record/name_match.h"

namespace host {

namespace {

// Text that already fills the width still gets one space, so a long name never runs into its
// description; that row just starts further right.
std::string padded(const std::string& text, std::size_t width) {
    return text + std::string(text.size() < width ? width - text.size() : 1, ' ');
}

std::string hex_byte(uint8_t value) {
    // Two digits and the terminating null; a uint8_t never needs more.
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

// "; did you mean ENTER?" for the first item of a key script that is no key
// but is near a key's name, or nothing.
std::string key_hint(const std::string& script) {
    std::vector<std::string> names = {"ENTER", "ESC", "SPACE"};
    for (int f = 1; f <= 12; ++f) {
        names.push_back("F" + std::to_string(f));
    }
    std::string error;
    std::size_t at = 0;
    while ((at = script.find_first_not_of(" \t\n\v\f\r", at)) != std::string::npos) {
        // For the last item find_first_of gives npos, which min turns into the end of the script.
        const std::size_t end = std::min(script.find_first_of(" \t\n\v\f\r", at), script.size());
        const std::string item = script.substr(at, end - at);
        // Moved on before the test, so that a skipped item cannot be found again.
        at = end;
        // Each item is parsed alone to find the one at fault; single characters and items starting
        // with '@' are passed over. The first refused item decides, even if no name is near it. If
        // "entr" is refused, it is one edit from ENTER, within the bound for four letters, and
        // gives "; did you mean ENTER?".
        if (item.size() > 1 && item[0] != '@' && !sim::parse_key_script(item, error)) {
            const std::string hint = did_you_mean(likely_names(item, names));
            return hint.empty() ? "" : "; " + hint;
        }
    }
    return "";
}

}  // namespace

std::string machine_names() {
    std::string text;
    for (const sim::Profile& p : sim::profiles()) {
        // Two spaces and the name padded to 14 put the description at column 16, the figure also
        // given to wrapped.
        text += "  " + padded(p.name, 14) + wrapped(p.description, 16, 16) + "\n";
    }
    return text;
}
std::string fpu_names() {
    std::string text;
    for (const sim::FpuModelInfo& m : sim::fpu_models()) {
        text += "  " + padded(m.name, 18) + wrapped(m.description, 20, 20) + "\n";
    }
    return text;
}

std::string machine_list() {
    std::string text;
    for (const sim::Profile& p : sim::profiles()) {
        const std::string rom = "model byte " + hex_byte(p.rom.model_byte) + "h, model code " +
                                hex_byte(p.rom.model_code) + "h, signature " +
                                (p.rom.signature_matches ? "matches" : "differs") + ", " +
                                (p.rom.pattern_memory ? "pattern memory" : "no pattern memory");
        text += "  " + padded(p.name, 14) + wrapped(p.description, 16, 16) + "\n";
        // The ROM line has no name, so 16 spaces set it under the description.
        text += std::string(16, ' ') + wrapped(rom, 16, 16) + "\n";
    }
    return text;
}

std::string fpu_list() {
    std::string text;
    for (const sim::FpuModelInfo& m : sim::fpu_models()) {
        text += "  " + padded(m.name, 18) + wrapped(m.description, 20, 20) + "\n";
        // A model without an entry in the outcome table is still listed, just without this line.
        if (const FpuOutcome* outcome = fpu_outcome(m.name)) {
            text += std::string(20, ' ') +
                    wrapped("leads to: " + std::string(outcome->shown), 20, 20) + "\n";
        }
    }
    return text;
}

std::string choices_json(bool machines, bool fpus) {
    // The ordered variant keeps keys in the order they are added, so the output does not get
    // sorted by name.
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    if (machines) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const sim::Profile& p : sim::profiles()) {
            list.push_back({
                {"name", p.name},
                {"description", p.description},
                {"model_byte", hex_byte(p.rom.model_byte)},
                {"model_code", hex_byte(p.rom.model_code)},
                {"signature", p.rom.signature_matches ? "match" : "differ"},
                {"pattern_memory", p.rom.pattern_memory},
                {"default", p.name == sim::DEFAULT_PROFILE},
            });
        }
        j["machines"] = list;
    }
    if (fpus) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const sim::FpuModelInfo& m : sim::fpu_models()) {
            // May be null; "leads_to" is then written as JSON null, so that every entry has the
            // same keys.
            const FpuOutcome* outcome = fpu_outcome(m.name);
            list.push_back({
                {"name", m.name},
                {"description", m.description},
                {"leads_to",
                 outcome ? nlohmann::ordered_json(std::string(outcome->shown)) : nullptr},
                {"default", m.name == sim::default_fpu_model()},
            });
        }
        j["fpus"] = list;
    }
    return j.dump(2) + "\n";
}

std::vector<RomChange> rom_changes(const Options& options) {
    std::vector<RomChange> changes;
    const sim::Profile* profile = sim::find_profile(options.machine);
    // An unknown machine yields no changes rather than an error; machine_config is where it gets
    // reported.
    if (!profile) {
        return changes;
    }
    const sim::RomSettings& rom = profile->rom;
    // An option that repeats the profile's own value is not a change: giving model byte FCh to a
    // profile that has FCh adds nothing here.
    if (options.model_byte && *options.model_byte != rom.model_byte) {
        changes.push_back({"model_byte", "model byte " + hex_byte(*options.model_byte)});
    }
    if (options.model_code && *options.model_code != rom.model_code) {
        changes.push_back({"model_code", "model code " + hex_byte(*options.model_code)});
    }
    if (options.signature_matches && *options.signature_matches != rom.signature_matches) {
        changes.push_back({"signature", std::string("signature ") +
                                            (*options.signature_matches ? "matches" : "differs")});
    }
    if (options.pattern_memory && *options.pattern_memory != rom.pattern_memory) {
        changes.push_back(
            {"pattern_memory", *options.pattern_memory ? "pattern memory" : "no pattern memory"});
    }
    return changes;
}

uint64_t effective_max_ticks(const Options& options, bool live) {
    // An explicit limit wins even in a live run; only without one does live mean practically
    // endless.
    if (options.max_ticks) {
        return *options.max_ticks;
    }
    return live ? std::numeric_limits<uint64_t>::max() : DEFAULT_MAX_TICKS;
}

std::optional<sim::MachineConfig> machine_config(const Options& options, std::string& error) {
    const sim::Profile* profile = sim::find_profile(options.machine);
    if (!profile) {
        error = "unknown machine '" + options.machine + "'";
        return std::nullopt;
    }
    // Built only to learn whether the model name is known, and destroyed on return; the
    // configuration carries just the name.
    std::unique_ptr<sim::Coprocessor> probe = sim::make_coprocessor(options.fpu);
    if (!probe) {
        error = "unknown coprocessor model '" + options.fpu + "'";
        return std::nullopt;
    }
    std::string key_error;
    std::optional<sim::KeyScript> keys = sim::parse_key_script(options.keys, key_error);
    if (!keys) {
        // key_hint goes through the script again and adds a suggestion only if it finds a near key
        // name.
        error = "--keys: " + shown(key_error) + key_hint(options.keys);
        return std::nullopt;
    }

    sim::MachineConfig config;
    // The profile's settings must come first: the options below overwrite single fields, and those
    // not given keep the profile's values.
    config.rom = profile->rom;
    if (options.model_byte)
        config.rom.model_byte = *options.model_byte;
    if (options.model_code)
        config.rom.model_code = *options.model_code;
    if (options.signature_matches)
        config.rom.signature_matches = *options.signature_matches;
    if (options.pattern_memory)
        config.rom.pattern_memory = *options.pattern_memory;
    config.video_bios = !options.no_video_bios;
    // Without the option the field keeps the default of MachineConfig; the same goes for the page.
    if (options.start_video_mode)
        config.start_video_mode = *options.start_video_mode;
    if (options.start_video_page)
        config.start_video_page = *options.start_video_page;
    config.fpu = options.fpu;
    config.command_tail = options.command_tail;
    config.keys = *keys;
    // Passes false for `live`, so an unset limit becomes DEFAULT_MAX_TICKS. A caller that wants
    // the live limit has to set max_ticks itself afterwards.
    config.max_ticks = effective_max_ticks(options, false);
    return config;
}

}  // namespace host
