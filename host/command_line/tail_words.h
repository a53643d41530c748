// The DOS command tail as COPTEST.EXE reads it, so that the Linux program
// can say which words of a tail the diagnostic will ignore.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host {

// The words of `tail` (as DOS stores it, without the length byte and CR) in
// the order the diagnostic's tokenizer takes them: split by spaces and
// slashes, a-z folded to upper case, and a word longer than 80 characters
// taken as several, 80 at a time.
std::vector<std::string> dos_tail_words(std::string_view tail);

// The words of the tail that are neither SA nor FAKEFAIL, as given.
std::vector<std::string> ignored_tail_words(std::string_view tail);

}  // namespace host
