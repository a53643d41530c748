#include "emulators/process/headless_process.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <thread>
#include <utility>

#include "host/leftovers.h"

extern char** environ;

namespace emulators {

namespace {

volatile sig_atomic_t pending_signal = 0;

void note_signal(int number) {
    pending_signal = number;
}

constexpr int STOPPING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// The handlers that note a stopping signal while an emulator runs, and the
// ones they replace, put back when it has ended.
class SignalsNoted {
  public:
    SignalsNoted() {
        struct sigaction noting = {};
        noting.sa_handler = note_signal;
        sigemptyset(&noting.sa_mask);
        for (size_t i = 0; i < std::size(STOPPING_SIGNALS); ++i) {
            sigaction(STOPPING_SIGNALS[i], &noting, &previous_[i]);
        }
    }
    ~SignalsNoted() {
        for (size_t i = 0; i < std::size(STOPPING_SIGNALS); ++i) {
            sigaction(STOPPING_SIGNALS[i], &previous_[i], nullptr);
        }
    }
    SignalsNoted(const SignalsNoted&) = delete;
    SignalsNoted& operator=(const SignalsNoted&) = delete;

  private:
    struct sigaction previous_[std::size(STOPPING_SIGNALS)] = {};
};

// The caller's environment but for HOME, SDL's settings and the display,
// which would let the emulator open a window or read the user's files; for
// a window, only SDL's video driver is set.
std::vector<std::string> environment_for(const HeadlessLaunch& launch) {
    std::vector<std::string> environment = {"SDL_VIDEODRIVER=" +
                                            std::string(launch.window ? "x11" : "dummy")};
    if (!launch.window) {
        environment.insert(environment.end(),
                           {"HOME=" + launch.folder.string(), "SDL_AUDIODRIVER=dummy"});
    }
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view variable(*entry);
        const bool replaced =
            variable.starts_with("SDL_VIDEODRIVER=") ||
            (!launch.window && (variable.starts_with("HOME=") || variable.starts_with("SDL_") ||
                                variable.starts_with("DISPLAY=")));
        if (!replaced) {
            environment.emplace_back(variable);
        }
    }
    return environment;
}

// A pipe whose ends are closed when it goes.
struct Pipe {
    int ends[2] = {-1, -1};
    bool open() { return pipe2(ends, O_CLOEXEC) == 0; }
    void close_end(int which) {
        if (ends[which] >= 0) {
            close(ends[which]);
            ends[which] = -1;
        }
    }
    ~Pipe() {
        close_end(0);
        close_end(1);
    }
};

std::vector<char*> pointers_to(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ProcessEnd run_headless(const HeadlessLaunch& launch) {
    ProcessEnd end;
    if (launch.arguments.empty()) {
        end.error = "no program to start";
        return end;
    }
    std::vector<std::string> arguments = launch.arguments;
    std::vector<std::string> environment = environment_for(launch);
    std::vector<char*> argv = pointers_to(arguments);
    std::vector<char*> envp = pointers_to(environment);

    const std::string log = launch.log.string();
    // Our ends of the child's input and output when it is talked to.
    Pipe input, output;
    if (launch.piped && (!input.open() || !output.open())) {
        end.error =
            std::string("cannot make pipes for ") + arguments[0] + ": " + std::strerror(errno);
        return end;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (launch.piped) {
        posix_spawn_file_actions_adddup2(&actions, input.ends[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output.ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    if (launch.work_in_folder) {
        posix_spawn_file_actions_addchdir_np(&actions, launch.folder.c_str());
    }
    pending_signal = 0;
    const SignalsNoted noted;
    pid_t pid = 0;
    int spawned;
    {
        // Started and named among the program's leftovers together, so that
        // every way the program ends kills it.
        const host::StopSignalsHeld held;
        // The stopping signals are held back here; the child starts with
        // none held and their default actions, so that one that is stopped
        // by SIGINT (Bochs's debugger) hears it.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, stopping;
        sigemptyset(&none);
        sigemptyset(&stopping);
        for (const int number : STOPPING_SIGNALS) {
            sigaddset(&stopping, number);
        }
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &stopping);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
        posix_spawnattr_destroy(&attributes);
        if (spawned == 0) {
            host::note_leftover_child(pid);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        end.error = "cannot start " + arguments[0] + ": " + std::strerror(spawned);
        return end;
    }
    // However the wait below ends, the child has been waited for.
    struct Forget {
        pid_t pid;
        ~Forget() { host::forget_leftover_child(pid); }
    } forget{pid};
    // The talk with the child, joined whichever way the wait ends: a child
    // that is gone closes its pipes and socket, which ends the talk.
    input.close_end(0);
    output.close_end(1);
    struct Talk {
        std::thread thread;
        ~Talk() {
            if (thread.joinable()) {
                thread.join();
            }
        }
    } talk;
    if (launch.converse) {
        talk.thread = std::thread(launch.converse, ChildPipes{pid, input.ends[1], output.ends[0]});
    }

    const bool limited = launch.wall_limit.count() > 0;
    const auto deadline = std::chrono::steady_clock::now() + launch.wall_limit;
    for (;;) {
        const pid_t done = waitpid(pid, &end.status, WNOHANG);
        if (done == pid) {
            end.kind = ProcessEnd::Kind::Exited;
            return end;
        }
        if (done < 0 && errno != EINTR) {
            end.kind = ProcessEnd::Kind::WaitFailed;
            end.error = std::strerror(errno);
            return end;
        }
        if (pending_signal != 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &end.status, 0);
            end.kind = ProcessEnd::Kind::Interrupted;
            end.error = std::string("interrupted by ") + strsignal(pending_signal);
            return end;
        }
        if (limited && std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &end.status, 0);
            end.kind = ProcessEnd::Kind::WallLimit;
            return end;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::optional<std::string> why_it_did_not_end(const ProcessEnd& end, const std::string& name,
                                              std::chrono::seconds wall_limit) {
    switch (end.kind) {
        case ProcessEnd::Kind::Exited:
            return std::nullopt;
        case ProcessEnd::Kind::NotStarted:
        case ProcessEnd::Kind::Interrupted:
            return end.error;
        case ProcessEnd::Kind::WaitFailed:
            return "waiting for " + name + " failed: " + end.error;
        case ProcessEnd::Kind::WallLimit:
            break;
    }
    return name + " did not end within " + std::to_string(wall_limit.count()) + " s and was killed";
}

std::string how_it_ended(int status) {
    if (WIFEXITED(status)) {
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return std::string("was killed by ") + strsignal(WTERMSIG(status));
    }
    return "ended with wait status " + std::to_string(status);
}

std::filesystem::path make_run_folder(const std::string& name, std::string& error) {
    std::error_code code;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(code);
    if (code) {
        const char* tmpdir = std::getenv("TMPDIR");
        error = "cannot make a folder for " + name + ": no temporary folder" +
                (tmpdir ? std::string(" (TMPDIR is '") + tmpdir + "')" : std::string()) + ": " +
                code.message();
        return {};
    }
    std::string lower = name;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::string pattern = (temporary / ("coptest-" + lower + "-XXXXXX")).string();
    // Named among the program's leftovers as it is made, so that a stopping
    // signal removes it too.
    const std::string folder = host::make_temporary_folder(pattern);
    if (folder.empty()) {
        error = "cannot make a folder for " + name + " in " + temporary.string() + ": " +
                std::strerror(errno);
        return {};
    }
    return folder;
}

HeldDisplay::~HeldDisplay() {
    release();
}

HeldDisplay::HeldDisplay(HeldDisplay&& other) noexcept
    : child_(std::exchange(other.child_, -1)), hold_(std::exchange(other.hold_, -1)) {}

HeldDisplay& HeldDisplay::operator=(HeldDisplay&& other) noexcept {
    if (this != &other) {
        release();
        child_ = std::exchange(other.child_, -1);
        hold_ = std::exchange(other.hold_, -1);
    }
    return *this;
}

void HeldDisplay::release() {
    if (hold_ >= 0) {
        close(hold_);
    }
    if (child_ > 0) {
        waitpid(child_, nullptr, 0);
    }
    child_ = hold_ = -1;
}

WindowCheck check_window(std::chrono::milliseconds timeout) {
    WindowCheck check;
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        check.why_not = "DISPLAY is not set";
        return check;
    }
    const std::string named = std::string("the X display '") + display + "'";
    // The X library is loaded in the child only: coptest itself does not
    // depend on it, and a machine without it has no window for DOSBox either.
    enum : char { OPENED = 'o', NOT_OPENED = 'n', NO_LIBRARY = 'l' };
    int answer[2], hold[2];
    if (pipe2(answer, O_CLOEXEC) != 0) {
        check.why_not = "cannot ask " + named + ": " + std::strerror(errno);
        return check;
    }
    if (pipe2(hold, O_CLOEXEC) != 0) {
        check.why_not = "cannot ask " + named + ": " + std::strerror(errno);
        close(answer[0]);
        close(answer[1]);
        return check;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // Xlib says why it failed on stderr ("No protocol specified"): the
        // caller says it in its own words.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        close(answer[0]);
        close(hold[1]);
        const auto say = [&](char word) { (void)!write(answer[1], &word, 1); };
        void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        using Open = void* (*)(const char*);
        using Close = int (*)(void*);
        const auto open_display =
            library ? reinterpret_cast<Open>(dlsym(library, "XOpenDisplay")) : nullptr;
        const auto close_display =
            library ? reinterpret_cast<Close>(dlsym(library, "XCloseDisplay")) : nullptr;
        if (open_display == nullptr || close_display == nullptr) {
            say(NO_LIBRARY);
            _exit(0);
        }
        void* opened = open_display(nullptr);
        if (opened == nullptr) {
            say(NOT_OPENED);
            _exit(0);
        }
        say(OPENED);
        // Held until the parent closes its end (or ends).
        char ignored;
        while (read(hold[0], &ignored, 1) < 0 && errno == EINTR) {
        }
        close_display(opened);
        _exit(0);
    }
    close(answer[1]);
    close(hold[0]);
    if (pid < 0) {
        check.why_not = "cannot ask " + named + ": " + std::strerror(errno);
        close(answer[0]);
        close(hold[1]);
        return check;
    }
    HeldDisplay child(pid, hold[1]);
    pollfd wait_for = {answer[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char word = 0;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const int ready =
            poll(&wait_for, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0 || read(answer[0], &word, 1) != 1) {
            word = 0;
        }
        break;
    }
    close(answer[0]);
    if (word == OPENED) {
        check.display = std::move(child);
        return check;
    }
    if (word == 0) {
        kill(pid, SIGKILL);
        check.why_not = named + " did not answer within " + std::to_string(timeout.count()) + " ms";
    } else if (word == NO_LIBRARY) {
        check.why_not = "no X library (libX11.so.6) to open " + named;
    } else {
        check.why_not = "cannot open " + named;
    }
    return check;
}

void raise_pending_signal() {
    const int number = pending_signal;
    if (number == 0) {
        return;
    }
    pending_signal = 0;
    // The program's own handler first, which removes what it must not leave
    // behind before it ends by the signal; the default when none does.
    raise(number);
    signal(number, SIG_DFL);
    raise(number);
}

}  // namespace emulators
