/*
 * Splits a DOS command tail into words with one scanner, each_word, which hands each word to a
 * callback both as given and in upper case. One caller keeps the folded form; the other compares
 * the folded form but returns the word as given.
 */
#include "host/command_line/tail_words.h"

namespace host {

namespace {

constexpr std::size_t FOLDED_WORD_LIMIT = 80;

bool separator(char c) {
    return c == ' ' || c == '/';
}

// Each word as given and as the tokenizer folds it.
template <typename Take>
void each_word(std::string_view tail, Take take) {
    std::size_t at = 0;
    while (at < tail.size()) {
        while (at < tail.size() && separator(tail[at])) {
            ++at;
        }
        const std::size_t start = at;
        // The limit ends a word without a separator, and the next pass goes on right there: 100
        // letters come out as 80 and then 20.
        while (at < tail.size() && !separator(tail[at]) && at - start < FOLDED_WORD_LIMIT) {
            ++at;
        }
        // Only separators were left, as after the last word of "SA /"; going on would pass an
        // empty word.
        if (at == start) {
            break;
        }
        const std::string_view given = tail.substr(start, at - start);
        std::string folded(given);
        for (char& c : folded) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        take(given, folded);
    }
}

}  // namespace

std::vector<std::string> dos_tail_words(std::string_view tail) {
    std::vector<std::string> words;
    each_word(tail, [&](std::string_view, const std::string& folded) { words.push_back(folded); });
    return words;
}

std::vector<std::string> ignored_tail_words(std::string_view tail) {
    std::vector<std::string> words;
    each_word(tail, [&](std::string_view given, const std::string& folded) {
        if (folded != "SA" && folded != "FAKEFAIL") {
            words.emplace_back(given);
        }
    });
    return words;
}

}  // namespace host
