// Running the built coptest binary as a child process, as a user would.
#pragma once

#include <sys/types.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace host_test {

struct Outcome {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs coptest with `args`, stdin from /dev/null and stdout and stderr into
// files (so neither is a terminal). A child still running after
// `timeout_seconds` is killed and the test sees status -1.
Outcome run_coptest(const std::vector<std::string>& args, int timeout_seconds = 60);

// How the child is started, beyond the arguments.
struct Launch {
    std::string stdout_path;                         // empty: captured into Outcome::out
    bool close_stdout = false;                       // started with descriptor 1 closed
    long long file_size_limit = -1;                  // bytes, as `ulimit -f` sets it; -1: none
    bool stdout_reader_gone = false;                 // stdout a pipe whose reader has closed it
    std::string working_dir{};                       // empty: the test's own
    std::vector<std::string> environment{};          // NAME=VALUE, beside the test's own
    std::vector<std::string> removed_environment{};  // NAMEs taken out of it
};
Outcome run_coptest(const std::vector<std::string>& args, const Launch& launch,
                    int timeout_seconds = 60);

// The same in two halves, for a test that acts on the child while it runs.
class TempDir;
struct Started {
    pid_t pid = -1;
    std::shared_ptr<TempDir> dir;  // holds stdout and stderr
};
Started start_coptest(const std::vector<std::string>& args, const Launch& launch = {});
Outcome wait_for(const Started& started, int timeout_seconds = 60);

// Runs coptest with `args` in a pseudo-terminal of 100x30 with TERM=xterm,
// as its standard input, output and error, so that the live view opens.
// What the terminal received is Outcome::out (Outcome::err stays empty);
// `peak_kib`, when given, gets the child's peak resident memory.
Outcome run_coptest_in_terminal(const std::vector<std::string>& args, long* peak_kib = nullptr,
                                int timeout_seconds = 60);

// Variables set in the child's environment, or removed where there is no value.
using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;
Outcome run_coptest_in(const Environment& environment, const std::vector<std::string>& args,
                       int timeout_seconds = 60);

// The screens a run with --screens printed, in the order shown, each the
// lines after its "--- screen N, tick T ---" up to the next header or the
// closing "DOS return code" line; one that came back ("--- screen N again,
// tick T ---") has the lines it had when new. Any line above the first
// header (an emulator's name) is left out.
std::vector<std::string> printed_screens(const std::string& out);

// The options --help lists, in its order: the names as written ("-h, --help",
// "--machine NAME") and the text, its wrapped lines joined with spaces.
struct HelpEntry {
    std::string names;
    std::string text;
};
std::vector<HelpEntry> help_entries(const std::string& help);

// A fresh directory under the system's temporary directory, removed with
// the object.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

std::string read_file(const std::string& path);
// The names in `folder`, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder);
std::vector<std::string> lines_of(const std::string& text);

}  // namespace host_test
