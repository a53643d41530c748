#include "host/command_line/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>

namespace host {

CommandLine::CommandLine(const std::string& description, const std::string& program,
                         const std::string& footer)
    : app_(std::make_unique<CLI::App>(description, program)) {
    app_->get_formatter()->column_width(26);
    app_->footer(footer);
    app_->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

CommandLine::~CommandLine() = default;

void CommandLine::flag(const std::string& name, bool& value, const std::string& help) {
    app_->add_flag(name, value, help);
}

void CommandLine::text(const std::string& name, std::string& value, const std::string& help,
                       const std::string& type_name, const std::vector<std::string>& choices,
                       const std::string& shown_default) {
    CLI::Option* option = app_->add_option(name, value, help)->type_name(type_name);
    if (!shown_default.empty()) {
        option->default_str(shown_default);
    }
    if (!choices.empty()) {
        option->check(CLI::IsMember(choices));
    }
}

void CommandLine::number(const std::string& name, uint64_t& value, const std::string& help,
                         const std::string& type_name,
                         std::function<std::string(const std::string&)> check) {
    app_->add_option(name, value, help)
        ->type_name(type_name)
        ->check(CLI::Validator(std::move(check), "", type_name));
}

void CommandLine::text_action(const std::string& name, std::function<void(const std::string&)> take,
                              const std::string& help, const std::string& type_name) {
    app_->add_option_function<std::string>(name, std::move(take), help)->type_name(type_name);
}

void CommandLine::tail(std::vector<std::string>& words, const std::string& help) {
    app_->add_option("tail", words, help)->take_all();
    app_->positionals_at_end();
}

CommandLine::Outcome CommandLine::parse(int argc, char** argv, std::string& text) {
    try {
        app_->parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        text = app_->help();
        return Outcome::Help;
    } catch (const CLI::ParseError& e) {
        text = e.what();
        return Outcome::Error;
    }
    return Outcome::Parsed;
}

std::size_t CommandLine::count(const std::string& name) const {
    return app_->count(name);
}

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
