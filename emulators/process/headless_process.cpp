#include "emulators/process/headless_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <string_view>
#include <thread>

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
// which would let the emulator open a window or read the user's files.
std::vector<std::string> environment_for(const HeadlessLaunch& launch) {
    std::vector<std::string> environment = {"HOME=" + launch.folder.string(),
                                            "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view variable(*entry);
        if (!variable.starts_with("HOME=") && !variable.starts_with("SDL_") &&
            !variable.starts_with("DISPLAY=")) {
            environment.emplace_back(variable);
        }
    }
    return environment;
}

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
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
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
        spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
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
        if (std::chrono::steady_clock::now() >= deadline) {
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
