/*
 * Finds the list entry that a typed name spells, ignoring case, and words the error when there is
 * none. choose_name looks for an exact match first; on a miss it passes what likely_names finds
 * through did_you_mean to make the hint. likely_names works in three stages, and a later stage
 * runs only when the earlier ones found nothing. No state is kept between calls.
 */
#include "record/name_match.h"

#include <algorithm>
#include <cctype>

#include "base/message_text.h"

namespace host {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // std::tolower is undefined for negative values other than EOF, which a plain char above
        // 7Fh can be, hence the cast.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

}  // namespace

std::size_t edit_distance(std::string_view a, std::string_view b) {
    // One row of the edit table is enough: after round i, row[j] is the distance from the first i
    // characters of a to the first j of b.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // The three choices are dropping a character of a, inserting one of b, or replacing
            // one, which is free when they match. `diagonal` is the previous round's row[j - 1],
            // already overwritten in the row itself.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::vector<std::string> likely_names(std::string_view given,
                                      const std::vector<std::string>& names) {
    const std::string word = lower(given);
    std::vector<std::string> likely;
    // An empty word begins every name, so the prefix test would return the whole list.
    if (word.empty()) {
        return likely;
    }
    for (const std::string& name : names) {
        if (lower(name).starts_with(word)) {
            likely.push_back(name);
        }
    }
    if (!likely.empty()) {
        return likely;
    }
    // Distances must stay below this: 3 letters give 2, so one edit is allowed; 5 or more give 3,
    // so two.
    const std::size_t bound = std::min<std::size_t>(3, (word.size() + 1) / 2);
    std::size_t best = bound;
    for (const std::string& name : names) {
        const std::size_t distance = edit_distance(word, lower(name));
        if (distance >= bound) {
            continue;
        }
        // A closer name discards those gathered so far; ties are kept in list order.
        if (distance < best) {
            best = distance;
            likely.clear();
        }
        if (distance == best) {
            likely.push_back(name);
        }
    }
    if (!likely.empty()) {
        return likely;
    }
    // A name with more after it ("escape" for ESC).
    for (const std::string& name : names) {
        if (name.size() >= 3 && word.starts_with(lower(name))) {
            likely.push_back(name);
        }
    }
    return likely;
}

std::string did_you_mean(const std::vector<std::string>& likely) {
    std::string text;
    for (std::size_t i = 0; i < likely.size(); ++i) {
        // Three names give "did you mean a, b or c".
        text += (i == 0 ? "did you mean " : i + 1 == likely.size() ? " or " : ", ") + likely[i];
    }
    return text.empty() ? text : text + "?";
}

std::optional<std::string> choose_name(const std::string& option, std::string_view given,
                                       const std::vector<std::string>& names,
                                       const std::string& what, const std::string& plural,
                                       std::string& error) {
    const std::string word = lower(given);
    for (const std::string& name : names) {
        if (lower(name) == word) {
            // Returns the list's own spelling, so callers can compare it exactly.
            return name;
        }
    }
    std::string list;
    for (const std::string& name : names) {
        list += (list.empty() ? "" : ", ") + name;
    }
    const std::string hint = did_you_mean(likely_names(given, names));
    error = option + ": unknown " + what + " '" + shown(given) + "'; " +
            (hint.empty() ? "" : hint + " ") + "the " + plural + " are " + list;
    return std::nullopt;
}

}  // namespace host
