// The Linux program's option parser: CLI11 behind a small interface, so that
// only host/command_line/command_line.cpp compiles CLI11's large header and the table of
// options in record/options.cpp rebuilds in a moment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace host {

class CommandLine {
  public:
    // --help (or -h) shows the usage line, `description` (each line wrapped
    // to the help's width), the options in their groups, then `footer`. An
    // option given twice takes its last value, as shells' users expect.
    CommandLine(const std::string& description, const std::string& program,
                const std::string& footer);
    ~CommandLine();
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    // The heading under which --help lists the options added from now on;
    // until the first call, "Other options", so that none is ever left out.
    void group(const std::string& heading);

    void flag(const std::string& name, bool& value, const std::string& help);
    // An option with a value; `choices`, when given, are the only values it
    // takes, and `shown_default` is the default --help shows.
    void text(const std::string& name, std::string& value, const std::string& help,
              const std::string& type_name, const std::vector<std::string>& choices = {},
              const std::string& shown_default = "");
    // A whole number; `check` returns an empty string for a good value and the
    // complaint otherwise.
    void number(const std::string& name, uint64_t& value, const std::string& help,
                const std::string& type_name, std::function<std::string(const std::string&)> check);
    // An option whose value goes straight to `take` and is kept nowhere else
    // (the exit sequence).
    void text_action(const std::string& name, std::function<void(const std::string&)> take,
                     const std::string& help, const std::string& type_name);
    // The words that are not options, all of them after the options.
    void tail(std::vector<std::string>& words, const std::string& help);

    enum class Outcome { Parsed, Help, Error };
    // After Help, `text` holds the help; after Error, the complaint.
    Outcome parse(int argc, char** argv, std::string& text);

    // How often an option was given (its name with the dashes).
    std::size_t count(const std::string& name) const;
    // Whether `long_name` (without dashes) is an option that takes no value.
    bool is_flag(const std::string& long_name) const;
    // Every option's long name, without dashes, --help's included.
    std::vector<std::string> long_names() const;

  private:
    std::string help_text() const;

    std::unique_ptr<CLI::App> app_;
    std::string program_;
    std::string description_;
    std::string footer_;
    std::string group_ = "Other options";
};

}  // namespace host
