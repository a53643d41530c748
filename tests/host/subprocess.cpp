/*
 * Starts the coptest binary with fork or forkpty, waits for it, and gives back its exit status and
 * output as an Outcome. Plain runs go through start_coptest, which sends the output to files in a
 * fresh TempDir, and wait_for, which reaps the child and reads those files. The terminal run is
 * separate: it has to read the pseudo-terminal while the child is still drawing. The remaining
 * functions turn captured text and folders into values that a test can compare.
 */
#include "tests/host/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace host_test {

namespace {

// What execv takes: the binary, then `args`, then a null pointer.
struct CoptestArgv {
    std::vector<std::string> text;
    std::vector<char*> pointers;
    explicit CoptestArgv(const std::vector<std::string>& args) : text{COPTEST_BINARY} {
        text.insert(text.end(), args.begin(), args.end());
        // The pointers are taken once `text` has its final size: growth could move the strings,
        // and short ones hold their characters inside themselves. A copy of this struct would
        // still point into the original.
        for (std::string& a : text) {
            pointers.push_back(a.data());
        }
        pointers.push_back(nullptr);
    }
};

}  // namespace

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "coptest-host-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `pattern` then holds the real path.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error_code, a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Hidden names are included, and a folder that cannot be opened throws. Directory order is
// unspecified, so sorting lets a test compare the whole list.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A final newline adds no empty line, but blank lines between others are kept: "a\n\nb\n" gives
// "a", "", "b".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> printed_screens(const std::string& out) {
    static const std::regex header(R"(^--- screen (\d+)( again)?, tick \d+ ---$)");
    std::vector<std::string> screens;
    std::vector<std::size_t> distinct;  // where screen N + 1 is in `screens`
    bool filling = false;
    for (const std::string& line : lines_of(out)) {
        std::smatch m;
        if (std::regex_match(line, m, header)) {
            const std::size_t number = std::stoul(m[1].str());
            // Headers for screen 1, screen 1 again and screen 2 give three screens and `distinct`
            // {0, 2}: the second is a copy of the first, and a later "screen 2 again" copies index
            // 2. An "again" whose number has not been seen counts as new.
            if (m[2].matched && number >= 1 && number <= distinct.size()) {
                screens.push_back(screens[distinct[number - 1]]);
                filling = false;
            } else {
                distinct.push_back(screens.size());
                screens.emplace_back();
                filling = true;
            }
        } else if (filling && line.rfind("DOS return code", 0) != 0) {
            screens.back() += line + "\n";
        }
    }
    return screens;
}

std::vector<HelpEntry> help_entries(const std::string& help) {
    // An option's line starts "  -"; its text stands from column 26, on the
    // same line or, after a long name, on the next, and goes on in lines
    // indented as far.
    constexpr std::size_t TEXT_COLUMN = 26;
    const std::string indent(TEXT_COLUMN, ' ');
    std::vector<HelpEntry> entries;
    bool in_entry = false;
    for (const std::string& line : lines_of(help)) {
        if (line.rfind("  -", 0) == 0) {
            // The search starts at 2 to pass over the line's own indent. In "  -h, --help"
            // followed by spaces, `end` is 12 and the name is the 10 characters from column 2.
            // Without a double space the rest of the line is the name, and the text is left for
            // the next line.
            const std::size_t end = line.find("  ", 2);
            entries.push_back({line.substr(2, end == std::string::npos ? end : end - 2), ""});
            if (line.size() > TEXT_COLUMN && end != std::string::npos) {
                entries.back().text = line.substr(line.find_first_not_of(' ', end));
            }
            in_entry = true;
        } else if (in_entry && line.rfind(indent, 0) == 0) {
            std::string& text = entries.back().text;
            text += (text.empty() ? "" : " ") + line.substr(TEXT_COLUMN);
        } else {
            // A line that is neither closes the entry, so indented text further down is not added
            // to it.
            in_entry = false;
        }
    }
    return entries;
}

Outcome run_coptest(const std::vector<std::string>& args, int timeout_seconds) {
    return run_coptest(args, Launch{}, timeout_seconds);
}

Outcome run_coptest(const std::vector<std::string>& args, const Launch& launch,
                    int timeout_seconds) {
    return wait_for(start_coptest(args, launch), timeout_seconds);
}

Started start_coptest(const std::vector<std::string>& args, const Launch& launch) {
    Started started;
    // Shared by the copies of Started, so the output files last until the last of them is gone.
    started.dir = std::make_shared<TempDir>();
    const std::string out_path = started.dir->file("stdout");
    const std::string err_path = started.dir->file("stderr");

    std::vector<std::string> argv_text{COPTEST_BINARY};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    int pipe_ends[2] = {-1, -1};
    if (launch.stdout_reader_gone && pipe(pipe_ends) != 0) {
        std::abort();
    }

    const pid_t child = fork();
    if (child == 0) {
        // The files are opened before chdir, so a relative stdout_path is taken from the test's
        // own directory.
        const int in = open("/dev/null", O_RDONLY);
        const std::string& out_to = launch.stdout_path.empty() ? out_path : launch.stdout_path;
        const int out = launch.stdout_reader_gone
                            ? pipe_ends[1]
                            : open(out_to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (launch.stdout_reader_gone) {
            close(pipe_ends[0]);
            // As a shell starts a pipeline: SIGPIPE at its default.
            signal(SIGPIPE, SIG_DFL);
        }
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        if (launch.close_stdout) {
            close(STDOUT_FILENO);
        }
        // Set after the output files are opened, but it counts for them too: the limit belongs to
        // the process, not to a descriptor.
        if (launch.file_size_limit >= 0) {
            const rlimit limit{static_cast<rlim_t>(launch.file_size_limit),
                               static_cast<rlim_t>(launch.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (!launch.working_dir.empty() && chdir(launch.working_dir.c_str()) != 0) {
            // _exit, because exit would run the test program's handlers and flush its copied
            // buffers a second time. A test sees 126 for a failed chdir and 127 for a failed exec.
            _exit(126);
        }
        for (const std::string& variable : launch.environment) {
            // putenv keeps the pointer it is given; the strings in `launch` last until execv
            // replaces the process.
            putenv(const_cast<char*>(variable.c_str()));
        }
        for (const std::string& name : launch.removed_environment) {
            unsetenv(name.c_str());
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    // A pipe has no reader only when every copy of its read end is closed, so the parent gives up
    // its own as well.
    if (launch.stdout_reader_gone) {
        close(pipe_ends[0]);
        close(pipe_ends[1]);
    }
    started.pid = child;
    return started;
}

// To be called once for each Started, as it reaps the child. Death by SIGTERM (15) gives status
// 143. After a timeout, what was written until then is still returned.
Outcome wait_for(const Started& started, int timeout_seconds) {
    const pid_t child = started.pid;
    Outcome outcome;
    int wstatus = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    for (;;) {
        const pid_t done = waitpid(child, &wstatus, WNOHANG);
        if (done == child) {
            if (WIFEXITED(wstatus)) {
                outcome.status = WEXITSTATUS(wstatus);
            } else if (WIFSIGNALED(wstatus)) {
                outcome.status = 128 + WTERMSIG(wstatus);
            }
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            // Reaped before the files are read, so the child can no longer be writing to them.
            waitpid(child, &wstatus, 0);
            outcome.status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    outcome.out = read_file(started.dir->file("stdout"));
    outcome.err = read_file(started.dir->file("stderr"));
    return outcome;
}

Outcome run_coptest_in_terminal(const std::vector<std::string>& args, long* peak_kib,
                                int timeout_seconds) {
    CoptestArgv argv(args);

    winsize size{};
    size.ws_col = 100;
    size.ws_row = 30;
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
    if (child < 0) {
        // Status -1, as after a timeout; `peak_kib` is not touched.
        return Outcome{};
    }
    if (child == 0) {
        setenv("TERM", "xterm", 1);
        execv(argv.pointers[0], argv.pointers.data());
        _exit(127);
    }

    // The view draws as it goes: everything is read, or the child would block.
    Outcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    bool late = false;
    for (;;) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            late = true;
            break;
        }
        pollfd ready{terminal, POLLIN, 0};
        // Wakes after 100 ms of silence, so that a child that prints nothing still meets the
        // deadline.
        if (poll(&ready, 1, 100) == 0) {
            continue;
        }
        char buffer[65536];
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got > 0) {
            outcome.out.append(buffer, static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the child has closed the terminal
        }
    }
    close(terminal);
    int wstatus = 0;
    rusage usage{};
    // wait4 reports the usage of this child alone, where getrusage would mix in children reaped
    // earlier. Linux gives ru_maxrss in KiB.
    wait4(child, &wstatus, 0, &usage);
    if (peak_kib != nullptr) {
        *peak_kib = usage.ru_maxrss;
    }
    // Tested first: the SIGKILL sent above would otherwise show as 137.
    if (late) {
        outcome.status = -1;
    } else if (WIFEXITED(wstatus)) {
        outcome.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
        outcome.status = 128 + WTERMSIG(wstatus);
    }
    return outcome;
}

Outcome run_coptest_in(const Environment& environment, const std::vector<std::string>& args,
                       int timeout_seconds) {
    Launch launch;
    for (const auto& [name, value] : environment) {
        // An empty string sets the variable to nothing, while no value removes it. start_coptest
        // removes after it sets, so a name listed both ways ends up removed, whatever the order.
        if (value) {
            launch.environment.push_back(name + "=" + *value);
        } else {
            launch.removed_environment.push_back(name);
        }
    }
    return run_coptest(args, launch, timeout_seconds);
}

}  // namespace host_test
