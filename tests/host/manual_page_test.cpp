// The manual page (host/command_line/coptest.1) says what --help says: every option that
// --help lists has an entry there that holds its --help text, word for word.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/subprocess.h"

namespace {

using host_test::lines_of;
using host_test::run_coptest;

// Lower case with every run of white space one space, so that line breaks
// and a capital at the start of a sentence do not count.
std::string normal(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!out.empty() && out.back() != ' ') {
                out += ' ';
            }
        } else {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return out;
}

// The arguments of a font macro line (.BR a "b c" d), quotes removed.
std::vector<std::string> macro_arguments(const std::string& rest) {
    std::vector<std::string> args;
    std::string current;
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c == '"') {
            if (quoted && i + 1 < rest.size() && rest[i + 1] == '"') {
                current += '"';
                ++i;
            } else {
                quoted = !quoted;
                any = true;
            }
        } else if (c == ' ' && !quoted) {
            if (!current.empty() || any) {
                args.push_back(current);
            }
            current.clear();
            any = false;
        } else {
            current += c;
        }
    }
    if (!current.empty() || any) {
        args.push_back(current);
    }
    return args;
}

// A line of the page as a reader sees its words: fonts and escapes gone.
std::string plain(const std::string& line) {
    std::string text = line;
    if (!text.empty() && text[0] == '.') {
        const std::size_t space = text.find(' ');
        const std::string macro =
            text.substr(1, space == std::string::npos ? text.npos : space - 1);
        const std::string rest = space == std::string::npos ? "" : text.substr(space + 1);
        if (macro == "B" || macro == "I") {
            text = rest;
        } else if (macro.size() == 2 && std::string("BIR").find(macro[0]) != std::string::npos &&
                   std::string("BIR").find(macro[1]) != std::string::npos) {
            text.clear();
            for (const std::string& arg : macro_arguments(rest)) {
                text += arg;
            }
        } else {
            return "";
        }
    }
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            if (text[i + 1] == 'f' && i + 2 < text.size()) {
                i += 2;  // \fB, \fI, \fR, \fP
            } else {
                out += text[i + 1];  // \- and the like
                ++i;
            }
        } else {
            out += text[i];
        }
    }
    return out;
}

// Each entry of the page's OPTIONS (a .TP tag and its paragraph).
std::vector<std::pair<std::string, std::string>> manual_entries() {
    std::ifstream in(std::string(PROJECT_SOURCE_DIR) + "/host/command_line/coptest.1");
    std::vector<std::pair<std::string, std::string>> entries;
    bool tag_next = false, options = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(".SH", 0) == 0) {
            options = line == ".SH OPTIONS";
        }
        if (!options) {
            continue;
        }
        if (line.rfind(".TP", 0) == 0) {
            tag_next = true;
        } else if (line.rfind(".SH", 0) == 0 || line.rfind(".SS", 0) == 0 ||
                   line.rfind(".PP", 0) == 0) {
            tag_next = false;
            entries.emplace_back("", "");
        } else if (tag_next) {
            entries.emplace_back(plain(line), "");
            tag_next = false;
        } else if (!entries.empty()) {
            entries.back().second += " " + plain(line);
        }
    }
    return entries;
}

// The options --help lists, each with its text without the example.
std::map<std::string, std::string> help_options() {
    std::map<std::string, std::string> options;
    for (const host_test::HelpEntry& entry : host_test::help_entries(run_coptest({"--help"}).out)) {
        // "-h, --help" is listed under its last name, a value's name dropped.
        std::string name = entry.names.substr(0, entry.names.find(' ', entry.names.rfind(',') + 2));
        name = name.substr(name.rfind(' ') == std::string::npos ? 0 : name.rfind(' ') + 1);
        options[name] = normal(entry.text.substr(0, entry.text.rfind(" (e.g. ")));
    }
    return options;
}

TEST(ManualPage, EveryOptionOfTheHelpIsThereInTheSameWords) {
    const std::map<std::string, std::string> options = help_options();
    ASSERT_GE(options.size(), 30u);
    const auto entries = manual_entries();
    for (const auto& [name, text] : options) {
        SCOPED_TRACE(name);
        bool found = false;
        for (const auto& [tag, body] : entries) {
            // ".BR \\-h , \\-\\-help" reads "-h, --help": a name before each comma.
            bool named = false;
            std::istringstream pieces(tag);
            for (std::string piece; std::getline(pieces, piece, ',');) {
                std::istringstream words(piece);
                std::string word;
                words >> word;
                named = named || word == name;
            }
            if (named) {
                found = true;
                EXPECT_NE(normal(body).find(text), std::string::npos)
                    << "--help: " << text << "\nmanual page: " << normal(body);
            }
        }
        EXPECT_TRUE(found) << name << " has no entry in host/command_line/coptest.1";
    }
}

TEST(ManualPage, ScreensHeaderAndExamplesAreTrue) {
    std::ifstream in(std::string(PROJECT_SOURCE_DIR) + "/host/command_line/coptest.1");
    std::string page, header;
    for (std::string line; std::getline(in, line);) {
        page += plain(line) + "\n";
    }
    // What --screens prints first is what the page says it prints.
    const host_test::Outcome run = run_coptest({"--screens", "--", "SA"});
    ASSERT_EQ(run.status, 0);
    const std::string first = lines_of(run.out).front();
    EXPECT_EQ(first, "--- screen 1, tick 0 ---");
    EXPECT_NE(page.find("--- screen N, tick T ---"), std::string::npos);
    // An example called headless is one even in a terminal.
    std::istringstream lines(page);
    std::string previous;
    for (std::string line; std::getline(lines, line); previous = line) {
        if (normal(line).find("headless") != std::string::npos &&
            previous.rfind("coptest ", 0) == 0) {
            EXPECT_NE(previous.find("--headless"), std::string::npos) << previous;
        }
    }
}

}  // namespace
