#include "emulators/process/headless_process.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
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

#include "base/leftovers.h"

extern char** environ;

namespace emulators {

namespace {

// Zero means no signal. Of several signals the last one stays, until raise_pending_signal() takes
// it or the next run_headless() clears it. The type is one that a signal handler may write while
// the main code reads it.
volatile sig_atomic_t pending_signal = 0;

// Storing the number is all that is done here, because killing, waiting and building messages
// belong to the polling loop, outside the handler.
void note_signal(int number) {
    pending_signal = number;
}

constexpr int STOPPING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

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
    // Runs parallel to STOPPING_SIGNALS: the action at index i belongs to the signal at index i,
    // which is how the destructor puts each one back.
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
    // Inherited variables that were set above are left out here, so that no name stands twice in
    // the list and the child cannot pick up the caller's value instead of ours.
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

// The pointers lead into the strings themselves, so the vector passed in must outlive the result
// and stay unchanged. The null pointer at the end is what argv and envp need to mark their end.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// The emulator and whatever it started: they share its process group.
void kill_group(pid_t pid) {
    if (kill(-pid, SIGKILL) != 0) {
        kill(pid, SIGKILL);
    }
}

// In the child between fork and exec, with system calls only. The emulator
// gets a process group of its own (a Ctrl-C on the terminal is coptest's to
// handle) and dies with coptest, however coptest ends, SIGKILL too: a MAME
// left alone runs on at full speed. It starts with no signal held and the
// stopping ones at their default actions, so that one stopped by SIGINT
// (Bochs's debugger) hears it. A piped child reads `to_child` and writes
// `from_child`; its standard error goes to the log.
[[noreturn]] void start_child(const HeadlessLaunch& launch, const std::string& log,
                              const std::string& folder, const std::vector<char*>& argv,
                              const std::vector<char*>& envp, pid_t parent, int exec_error,
                              int to_child, int from_child) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
        _exit(127);  // coptest ended before the line above took hold
    }
    const auto fail = [exec_error] {
        const int why = errno;
        (void)!write(exec_error, &why, sizeof why);
        _exit(127);
    };
    const int logged = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (logged < 0) {
        fail();
    }
    if (launch.piped) {
        if (dup2(to_child, STDIN_FILENO) < 0 || dup2(from_child, STDOUT_FILENO) < 0 ||
            dup2(logged, STDERR_FILENO) < 0) {
            fail();
        }
    } else {
        const int input = open("/dev/null", O_RDONLY);
        if (input < 0 || dup2(input, STDIN_FILENO) < 0 || dup2(logged, STDOUT_FILENO) < 0 ||
            dup2(logged, STDERR_FILENO) < 0) {
            fail();
        }
    }
    if (launch.work_in_folder && chdir(folder.c_str()) != 0) {
        fail();
    }
    // The handlers coptest installed are no use to the emulator.
    for (int number : STOPPING_SIGNALS) {
        signal(number, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvpe(argv[0], argv.data(), envp.data());
    fail();
    _exit(127);
}

// Waits for the child, killing it when a stopping signal comes or the wall
// limit has passed.
void wait_for(pid_t pid, const HeadlessLaunch& launch, ProcessEnd& end) {
    const bool limited = launch.wall_limit.count() > 0;
    const auto deadline = std::chrono::steady_clock::now() + launch.wall_limit;
    for (;;) {
        const pid_t done = waitpid(pid, &end.status, WNOHANG);
        if (done == pid) {
            end.kind = ProcessEnd::Kind::Exited;
            return;
        }
        if (done < 0 && errno != EINTR) {
            end.kind = ProcessEnd::Kind::WaitFailed;
            end.error = std::strerror(errno);
            return;
        }
        if (pending_signal != 0) {
            kill_group(pid);
            waitpid(pid, &end.status, 0);
            end.kind = ProcessEnd::Kind::Interrupted;
            end.error = std::string("interrupted by ") + strsignal(pending_signal);
            return;
        }
        if (limited && std::chrono::steady_clock::now() >= deadline) {
            kill_group(pid);
            waitpid(pid, &end.status, 0);
            end.kind = ProcessEnd::Kind::WallLimit;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The emulator's folder, held open while it runs: an inode held open is not
// given to another folder, so a folder removed and made again meanwhile is
// known for another.
class HeldFolder {
  public:
    explicit HeldFolder(const std::filesystem::path& path)
        : path_(path), held_(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~HeldFolder() {
        if (held_ >= 0) {
            close(held_);
        }
    }
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    // Whether the folder that was there at the start has been removed or
    // another is in its place.
    bool lost() const {
        struct stat was = {}, now = {};
        return held_ >= 0 &&
               (fstat(held_, &was) != 0 || was.st_nlink == 0 || stat(path_.c_str(), &now) != 0 ||
                now.st_dev != was.st_dev || now.st_ino != was.st_ino);
    }

  private:
    std::filesystem::path path_;
    int held_;
};

// Forks the child and waits until it has become the program; its id, or
// -1 with the reason in `end` when it could not start.
pid_t start_process(const HeadlessLaunch& launch, const std::vector<char*>& argv,
                    const std::vector<char*>& envp, const Pipe& input, const Pipe& output,
                    ProcessEnd& end) {
    const std::string log = launch.log.string();
    const std::string folder = launch.folder.string();
    const std::string& program = launch.arguments[0];
    // Told by the child when exec fails (closed unwritten when it succeeds).
    int exec_error[2];
    if (pipe2(exec_error, O_CLOEXEC) != 0) {
        end.error = "cannot start " + program + ": " + std::strerror(errno);
        return -1;
    }
    const pid_t parent = getpid();
    pid_t pid;
    {
        // Started and named among the program's leftovers together, so that
        // every way the program ends kills it.
        const host::StopSignalsHeld held;
        pid = fork();
        if (pid == 0) {
            start_child(launch, log, folder, argv, envp, parent, exec_error[1], input.ends[0],
                        output.ends[1]);
        }
        if (pid > 0) {
            host::note_leftover_child(pid);
        }
    }
    close(exec_error[1]);
    int child_errno = 0;
    ssize_t got;
    while ((got = read(exec_error[0], &child_errno, sizeof child_errno)) < 0 && errno == EINTR) {
    }
    close(exec_error[0]);
    if (pid < 0 || got > 0) {
        const int why = pid < 0 ? errno : child_errno;
        if (pid > 0) {
            waitpid(pid, nullptr, 0);
            host::forget_leftover_child(pid);
        }
        end.error = "cannot start " + program + ": " + std::strerror(why);
        return -1;
    }
    return pid;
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

    // Our ends of the child's input and output when it is talked to.
    Pipe input, output;
    if (launch.piped && (!input.open() || !output.open())) {
        end.error =
            std::string("cannot make pipes for ") + arguments[0] + ": " + std::strerror(errno);
        return end;
    }
    // Removed or put in another's place meanwhile, the folder no longer holds
    // what the emulator wrote, whatever made it end.
    const HeldFolder held_folder(launch.folder);
    pending_signal = 0;
    const SignalsNoted noted;
    const pid_t pid = start_process(launch, argv, envp, input, output, end);
    if (pid < 0) {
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

    wait_for(pid, launch, end);
    if (held_folder.lost()) {
        end.lost_folder = launch.folder;
    }
    return end;
}

std::optional<std::string> why_it_did_not_end(const ProcessEnd& end, const std::string& name,
                                              std::chrono::seconds wall_limit) {
    // The cause of what follows: an emulator whose files went away fails
    // later or waits for ever.
    if (!end.lost_folder.empty()) {
        return name + "'s run folder " + end.lost_folder.string() + " was removed while " + name +
               " ran, by something other than this coptest; what " + name + " wrote there is gone";
    }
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

// Takes the raw wait status, not an exit code. On Linux a status of 256 is a normal exit with code
// 1, while 11 is a death by signal 11, a segmentation fault.
std::string how_it_ended(int status) {
    if (WIFEXITED(status)) {
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return std::string("was killed by ") + strsignal(WTERMSIG(status));
    }
    return "ended with wait status " + std::to_string(status);
}

HeldDisplay::~HeldDisplay() {
    release();
}

// The source is left with -1 in both fields, so its destructor neither closes the pipe nor waits
// for the child. Otherwise the display would be let go as soon as the temporary object died.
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

// The pipe must be closed before the wait: the child sits in a read that ends only when the write
// end is gone, so the other order would hang. Setting both fields to -1 makes a second call do
// nothing.
void HeldDisplay::release() {
    if (hold_ >= 0) {
        close(hold_);
    }
    if (child_ > 0) {
        waitpid(child_, nullptr, 0);
    }
    child_ = hold_ = -1;
}

namespace {

// What the child of check_window says of the display.
enum DisplayAnswer : char { OPENED = 'o', NOT_OPENED = 'n', NO_LIBRARY = 'l' };

// The child of check_window: the X library is loaded here only, so that
// coptest itself does not depend on it (a machine without it has no window
// for DOSBox either). It says on `answer` whether the display opened and
// holds it open until the parent closes its end of `hold` (or ends).
[[noreturn]] void open_display_in_child(const int answer[2], const int hold[2]) {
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
    char ignored;
    while (read(hold[0], &ignored, 1) < 0 && errno == EINTR) {
    }
    close_display(opened);
    _exit(0);
}

// The child's one-character answer on `fd`, or 0 when none came in time.
char await_answer(int fd, std::chrono::milliseconds timeout) {
    pollfd wait_for = {fd, POLLIN, 0};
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
        if (ready <= 0 || read(fd, &word, 1) != 1) {
            word = 0;
        }
        return word;
    }
}

}  // namespace

WindowCheck check_window(std::chrono::milliseconds timeout) {
    WindowCheck check;
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        check.why_not = "DISPLAY is not set";
        return check;
    }
    const std::string named = std::string("the X display '") + display + "'";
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
        open_display_in_child(answer, hold);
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
    const char word = await_answer(answer[0], timeout);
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
    // Cleared before the signal is raised, so that a second call does nothing if a handler lets
    // the program go on.
    pending_signal = 0;
    // The program's own handler first, which removes what it must not leave
    // behind before it ends by the signal; the default when none does.
    raise(number);
    signal(number, SIG_DFL);
    raise(number);
}

}  // namespace emulators
