#include "emulators/mame/instruction_profile.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>

namespace mame {

namespace {

// "put_char" from "put_char(unsigned char)", "pc::call_interrupt" from its
// full signature; a name of the anonymous namespace loses that prefix.
std::string short_name(const std::string& mangled) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    // The parameters: from the first "(" at depth 0 that is not part of
    // "(anonymous namespace)".
    constexpr std::string_view ANONYMOUS = "(anonymous namespace)::";
    for (size_t at = name.find(ANONYMOUS); at != std::string::npos; at = name.find(ANONYMOUS)) {
        name.erase(at, ANONYMOUS.size());
    }
    if (const size_t open = name.find('('); open != std::string::npos) {
        name.erase(open);
    }
    return name;
}

uint32_t hex(const std::string& text) {
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
}

}  // namespace

std::vector<CodeFunction> code_functions(const std::string& map_text) {
    // The map gives an input section either on one line (" .text.NAME 0x...
    // 0x... file") or, when its name is long, on two (the name alone, then
    // the address, size and file). Only the output section .code is read.
    std::vector<CodeFunction> functions;
    std::istringstream in(map_text);
    bool in_code = false;
    std::string pending;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != ' ') {
            in_code = line.rfind(".code ", 0) == 0 || line == ".code";
            pending.clear();
            continue;
        }
        if (!in_code) {
            continue;
        }
        std::istringstream words(line);
        std::string first;
        words >> first;
        std::string section;
        if (first.rfind(".text", 0) == 0) {
            section = first;
            if (!(words >> first)) {
                pending = section;
                continue;
            }
        } else if (!pending.empty() && first.rfind("0x", 0) == 0) {
            section = pending;
        } else {
            pending.clear();
            continue;
        }
        pending.clear();
        std::string size;
        if (first.rfind("0x", 0) != 0 || !(words >> size) || size.rfind("0x", 0) != 0) {
            continue;
        }
        CodeFunction f;
        f.offset = hex(first);
        f.size = hex(size);
        // ".text" alone holds nothing of ours; ".text.startup_entry" is the
        // program's entry.
        if (f.size == 0 || section.size() <= 6) {
            continue;
        }
        f.name = short_name(section.substr(6));
        functions.push_back(f);
    }
    std::sort(functions.begin(), functions.end(),
              [](const CodeFunction& a, const CodeFunction& b) { return a.offset < b.offset; });
    return functions;
}

Profile instruction_profile(std::istream& trace, const std::vector<CodeFunction>& functions,
                            uint32_t code_base, uint32_t loader_base, uint32_t loader_end) {
    Profile profile;
    std::vector<uint64_t> counts(functions.size(), 0);
    const uint32_t code_end =
        functions.empty() ? code_base : code_base + functions.back().offset + functions.back().size;
    for (std::string line; std::getline(trace, line);) {
        const size_t colon = line.find(':');
        if (colon == 0 || colon == std::string::npos ||
            line.find_first_not_of("0123456789ABCDEFabcdef") != colon) {
            ++profile.unreadable;
            continue;
        }
        const uint32_t address = hex(line.substr(0, colon));
        ++profile.total;
        if (address >= 0xF0000) {
            ++profile.bios;
        } else if (address >= loader_base && address < loader_end) {
            ++profile.loader;
        } else if (address >= code_base && address < code_end) {
            const uint32_t offset = address - code_base;
            // The last function that starts at or before the address.
            auto it = std::upper_bound(
                functions.begin(), functions.end(), offset,
                [](uint32_t value, const CodeFunction& f) { return value < f.offset; });
            if (it == functions.begin() || offset >= (it - 1)->offset + (it - 1)->size) {
                // Fill between sections: the program's, but no function's.
                ++profile.program;
                continue;
            }
            ++counts[static_cast<size_t>(it - 1 - functions.begin())];
            ++profile.program;
        } else {
            ++profile.other;
        }
    }
    // Functions of the same name (none today) add up.
    std::map<std::string, uint64_t> by_name;
    for (size_t i = 0; i < functions.size(); ++i) {
        if (counts[i] != 0) {
            by_name[functions[i].name] += counts[i];
        }
    }
    for (const auto& [name, count] : by_name) {
        profile.rows.push_back({name, count});
    }
    if (profile.bios != 0) {
        profile.rows.push_back({ROM_BIOS, profile.bios});
    }
    std::stable_sort(
        profile.rows.begin(), profile.rows.end(),
        [](const ProfileRow& a, const ProfileRow& b) { return a.instructions > b.instructions; });
    return profile;
}

}  // namespace mame
