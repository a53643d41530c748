/*
 * Lays out help text in two passes over the options: one collects the group headings, the other
 * writes each group's options. The names are padded to a fixed column, and the wrapping function
 * continues from there, keeping count of the column as it adds words.
 */
#include "base/help_layout.h"

#include <sstream>

namespace host {

namespace {

// Where an option's text begins; a longer name puts it on the next line.
constexpr unsigned TEXT_COLUMN = 26;

}  // namespace

std::string wrapped(const std::string& text, unsigned column, unsigned indent, unsigned width) {
    std::string out;
    std::istringstream lines(text);
    bool first_line = true;
    for (std::string line; std::getline(lines, line);) {
        if (!first_line) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        }
        first_line = false;
        // Extraction with >> drops leading blanks and runs of them, so words end up joined by
        // single spaces.
        std::istringstream words(line);
        bool first_word = true;
        // The space before a word counts too: at column 70 and width 79 an 8-letter word still
        // fits, a 9-letter one moves down.
        for (std::string word; words >> word;) {
            // A word longer than the line has room for goes on a line of its own.
            if (!first_word && column + 1 + word.size() > width) {
                out += "\n" + std::string(indent, ' ');
                column = indent;
                first_word = true;
            }
            if (!first_word) {
                out += ' ';
                ++column;
            }
            out += word;
            column += static_cast<unsigned>(word.size());
            first_word = false;
        }
    }
    return out;
}

std::string option_list(const std::vector<HelpOption>& options, unsigned width) {
    std::vector<std::string> groups;
    for (const HelpOption& option : options) {
        bool known = false;
        // A group whose options are scattered through the list still gets one heading.
        for (const std::string& group : groups) {
            known = known || group == option.group;
        }
        if (!known) {
            groups.push_back(option.group);
        }
    }
    std::string out;
    for (const std::string& group : groups) {
        out += (out.empty() ? "" : "\n") + group + ":\n";
        for (const HelpOption& option : options) {
            if (option.group != group) {
                continue;
            }
            std::string line = "  " + option.names;
            // At least two spaces must separate names and text, so names of up to 22 characters
            // share the line with it.
            if (line.size() + 2 > TEXT_COLUMN) {
                line += "\n" + std::string(TEXT_COLUMN, ' ');
            } else {
                line += std::string(TEXT_COLUMN - line.size(), ' ');
            }
            out += line + wrapped(option.text, TEXT_COLUMN, TEXT_COLUMN, width) + "\n";
        }
    }
    return out;
}

}  // namespace host
