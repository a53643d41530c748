/*
 * Wraps a CLI11 parser: calls register the options, then argv is parsed and the help is written
 * here rather than by the library. Each registering call ties an option to a variable or function
 * of the caller, and the variables must still exist when parse() runs, since the values are stored
 * then. An option goes under the heading set last, so group() must come before the options it is
 * for. The help is laid out from the parser's own list of options, so a newly registered one
 * appears without further work.
 */
#include "host/command_line/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <optional>

#include "base/help_layout.h"

namespace host {

CommandLine::CommandLine(const std::string& description, const std::string& program,
                         const std::string& footer)
    : app_(std::make_unique<CLI::App>(description, program)),
      program_(program),
      description_(description),
      footer_(footer) {
    app_->set_help_flag("-h,--help", "show this help and exit (e.g. -h)")->group("Information");
    // Options copy these defaults as they are made, so this must come before the first of them. A
    // repeated option then takes its last value instead of failing.
    app_->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

CommandLine::~CommandLine() = default;

void CommandLine::group(const std::string& heading) {
    group_ = heading;
}

void CommandLine::flag(const std::string& name, bool& value, const std::string& help) {
    app_->add_flag(name, value, help)->group(group_);
}

void CommandLine::text(const std::string& name, std::string& value, const std::string& help,
                       const std::string& type_name, const std::vector<std::string>& choices,
                       const std::string& shown_default) {
    CLI::Option* option = app_->add_option(name, value, help)->type_name(type_name)->group(group_);
    // Sets only the text recorded for the default; `value` keeps what the caller put in it.
    if (!shown_default.empty()) {
        option->default_str(shown_default);
    }
    if (!choices.empty()) {
        // The values are the help's to name, not a "{8,9}" after the value's name.
        option->check(CLI::IsMember(choices).description(""));
    }
}

// `check` sees the word as typed, before it becomes a number. An empty string from it accepts the
// word; anything else is the error message.
void CommandLine::number(const std::string& name, uint64_t& value, const std::string& help,
                         const std::string& type_name,
                         std::function<std::string(const std::string&)> check) {
    app_->add_option(name, value, help)
        ->type_name(type_name)
        ->group(group_)
        ->check(CLI::Validator(std::move(check), "", type_name));
}

// `take` is called inside parse(). Since the last value wins, an option given twice calls it once,
// with the second word.
void CommandLine::text_action(const std::string& name, std::function<void(const std::string&)> take,
                              const std::string& help, const std::string& type_name) {
    app_->add_option_function<std::string>(name, std::move(take), help)
        ->type_name(type_name)
        ->group(group_);
}

void CommandLine::tail(std::vector<std::string>& words, const std::string& help) {
    // take_all() overrides the TakeLast default, which would keep only the last word of the tail.
    app_->add_option("tail", words, help)->take_all();
    // Once the first word of the tail is met, the rest belongs to it, even words that look like
    // options.
    app_->positionals_at_end();
}

CommandLine::Outcome CommandLine::parse(int argc, char** argv, std::string& text) {
    // CLI11 derives CallForHelp from ParseError, so it must be caught first, or a request for help
    // would be reported as an error. `text` is written in these two cases and left alone after a
    // good parse.
    try {
        app_->parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        text = help_text();
        return Outcome::Help;
    } catch (const CLI::ParseError& e) {
        text = e.what();
        return Outcome::Error;
    }
    return Outcome::Parsed;
}

std::string CommandLine::help_text() const {
    // Every option the parser knows is listed, with the name of its value;
    // the help option comes last, under its own heading.
    std::vector<HelpOption> options;
    std::optional<HelpOption> help;
    for (const CLI::Option* option : app_->get_options()) {
        if (option->get_lnames().empty()) {
            continue;  // the command tail, which the usage line shows
        }
        std::string names;
        for (const std::string& name : option->get_snames()) {
            names += "-" + name + ", ";
        }
        for (const std::string& name : option->get_lnames()) {
            names += "--" + name + ", ";
        }
        // Cuts the last comma and space: "-h, --help, " becomes "-h, --help". An option without a
        // long name was skipped above, so there is always something to cut.
        names.resize(names.size() - 2);
        // A flag takes no value, so its maximum is 0 and no value name follows it.
        if (option->get_expected_max() > 0) {
            names += " " + option->get_type_name();
        }
        HelpOption entry{option->get_group(), names, option->get_description()};
        if (option == app_->get_help_ptr()) {
            help = entry;
        } else {
            options.push_back(entry);
        }
    }
    if (help) {
        options.insert(options.end(), *help);
    }
    return "Usage: " + program_ + " [options] [-- DOS command tail]\n\n" +
           wrapped(description_, 0, 0) + "\n\n" + option_list(options) + "\n" + footer_;
}

// Counts what the last parse() found. CLI11 throws for a name that was never registered.
std::size_t CommandLine::count(const std::string& name) const {
    return app_->count(name);
}

// `long_name` comes without dashes, as the parser stores it: "help", not "--help". An unknown name
// gives false, just as an option with a value does.
bool CommandLine::is_flag(const std::string& long_name) const {
    for (const CLI::Option* option : app_->get_options()) {
        const auto& names = option->get_lnames();
        if (option->get_expected_max() == 0 &&
            std::find(names.begin(), names.end(), long_name) != names.end()) {
            return true;
        }
    }
    return false;
}

// The help option is among them and each alias is listed separately; the tail has no long name and
// adds nothing.
std::vector<std::string> CommandLine::long_names() const {
    std::vector<std::string> names;
    for (const CLI::Option* option : app_->get_options()) {
        for (const std::string& name : option->get_lnames()) {
            names.push_back(name);
        }
    }
    return names;
}

}  // namespace host
