// The layout of --help: options in groups, each name with its value's name
// in a column and its text wrapped beside it, everything within 80 columns
// of a terminal.
#pragma once

#include <string>
#include <vector>

namespace host {

// The widest line --help writes: one short of 80, since a character in the
// last column makes some terminals wrap.
constexpr unsigned HELP_WIDTH = 79;

struct HelpOption {
    std::string group;  // the heading it is listed under
    std::string names;  // "-h, --help" or "--machine NAME"
    std::string text;   // one paragraph
};

// `text` with its words wrapped to lines of at most `width` columns, the
// first line starting at column `column` (already written by the caller) and
// the others after `indent` spaces. Line breaks in `text` are kept.
std::string wrapped(const std::string& text, unsigned column, unsigned indent,
                    unsigned width = HELP_WIDTH);

// The option list: each group under its heading ("Machine:"), in the order
// its first option came, the options of a group in their order.
std::string option_list(const std::vector<HelpOption>& options, unsigned width = HELP_WIDTH);

}  // namespace host
