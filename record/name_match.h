// Names given for options that take one of a list (--machine, --fpu,
// --signature, --pattern-memory, and the options themselves): matched in any
// case, and a miss answered with the likely names and the whole list.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// The number of single-character edits between two names.
std::size_t edit_distance(std::string_view a, std::string_view b);

// The names `given` most likely meant, compared in any case: every name it
// begins; or else those fewest edits away (at most two, and fewer than half
// its length, so that a short word is not taken for any name); or else every
// name of three or more characters that begins it ("escape" for ESC).
std::vector<std::string> likely_names(std::string_view given,
                                      const std::vector<std::string>& names);

// "did you mean a?" or "did you mean a or b?", or nothing.
std::string did_you_mean(const std::vector<std::string>& likely);

// The listed name `given` spells in any case; otherwise nothing, with `error`
// saying, for instance, "--machine: unknown machine 'moltrix'; did you mean
// moltrix-386? the machines are veltra, ...". `what` is the kind of name
// ("machine"), `plural` its plural.
std::optional<std::string> choose_name(const std::string& option, std::string_view given,
                                       const std::vector<std::string>& names,
                                       const std::string& what, const std::string& plural,
                                       std::string& error);

// The names of a list whose items each have one (the machine profiles, the
// coprocessor models), in the list's order.
template <typename Named>
std::vector<std::string> names_of(const std::vector<Named>& list) {
    std::vector<std::string> names;
    for (const Named& item : list) {
        names.push_back(item.name);
    }
    return names;
}

}  // namespace host
