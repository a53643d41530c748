#include "base/leftovers.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>

namespace host {

namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Fixed slots that a signal handler can walk without allocating: each
// holds a copy of the name made outside the handler, or nothing. A run has
// a handful of outputs, their locks and an emulator's folder at most.
constexpr std::size_t SLOTS = 32;

struct Names {
    char* slot[SLOTS] = {};
    // The folder each name is in, by descriptor (AT_FDCWD for a path).
    int at[SLOTS] = {};

    void note(int folder, const std::string& name) {
        const StopSignalsHeld held;
        for (std::size_t i = 0; i < SLOTS; ++i) {
            if (slot[i] == nullptr) {
                slot[i] = strdup(name.c_str());
                at[i] = folder;
                return;
            }
        }
    }
    void forget(int folder, const std::string& name) {
        const StopSignalsHeld held;
        for (std::size_t i = 0; i < SLOTS; ++i) {
            if (slot[i] != nullptr && at[i] == folder && name == slot[i]) {
                std::free(slot[i]);
                slot[i] = nullptr;
                return;
            }
        }
    }
};

Names files;
Names folders;
volatile pid_t children[SLOTS] = {};

// Removes `name` inside the folder `at` and, when it is a folder,
// everything in it, with system calls only (no allocation), as a signal
// handler may.
void remove_tree(int at, const char* name, unsigned depth) {
    if (unlinkat(at, name, 0) == 0 || (errno != EISDIR && errno != EPERM) || depth > 8) {
        return;
    }
#if defined(__linux__) && defined(SYS_getdents64)
    const int folder = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder >= 0) {
        alignas(8) char buffer[2048];
        // Entries removed while the listing is read may make it skip others:
        // read it again from the start until a pass finds nothing to remove.
        for (unsigned pass = 0; pass < 64; ++pass) {
            bool removed_any = false;
            lseek(folder, 0, SEEK_SET);
            long length;
            while ((length = syscall(SYS_getdents64, folder, buffer, sizeof buffer)) > 0) {
                for (long at_byte = 0; at_byte < length;) {
                    // struct linux_dirent64: inode, offset, record length,
                    // type, name.
                    const char* record = buffer + at_byte;
                    unsigned short record_length;
                    std::memcpy(&record_length, record + 16, sizeof record_length);
                    const char* entry = record + 19;
                    if (std::strcmp(entry, ".") != 0 && std::strcmp(entry, "..") != 0) {
                        remove_tree(folder, entry, depth + 1);
                        removed_any = true;
                    }
                    at_byte += record_length;
                }
            }
            if (!removed_any) {
                break;
            }
        }
        close(folder);
    }
#endif
    unlinkat(at, name, AT_REMOVEDIR);
}

void end_by_signal(int number) {
    const int saved_errno = errno;
    remove_leftovers_now();
    // SIGQUIT ends the program as SIGTERM does: with its status, without a
    // core file in the user's folder.
    const struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(number, &default_action, nullptr);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, number);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    raise(number);
    errno = saved_errno;
}

void let_write_fail(int) {}

void remove_at_exit() {
    remove_leftovers_now();
}

}  // namespace

StopSignalsHeld::StopSignalsHeld() {
    sigset_t stopping;
    sigemptyset(&stopping);
    for (int number : STOP_SIGNALS) {
        sigaddset(&stopping, number);
    }
    sigprocmask(SIG_BLOCK, &stopping, &saved_);
}

StopSignalsHeld::~StopSignalsHeld() {
    sigprocmask(SIG_SETMASK, &saved_, nullptr);
}

void install_leftover_handlers() {
    struct sigaction stopping = {};
    stopping.sa_handler = end_by_signal;
    sigemptyset(&stopping.sa_mask);
    for (int number : STOP_SIGNALS) {
        sigaddset(&stopping.sa_mask, number);
    }
    for (int number : STOP_SIGNALS) {
        sigaction(number, &stopping, nullptr);
    }
    struct sigaction pipe = {};
    pipe.sa_handler = let_write_fail;
    pipe.sa_flags = SA_RESTART;
    sigemptyset(&pipe.sa_mask);
    sigaction(SIGPIPE, &pipe, nullptr);
    std::atexit(remove_at_exit);
    std::set_terminate([] {
        remove_leftovers_now();
        std::abort();
    });
}

void note_leftover_file(const std::string& path) {
    files.note(AT_FDCWD, path);
}
void forget_leftover_file(const std::string& path) {
    files.forget(AT_FDCWD, path);
}
void note_leftover_file_at(int folder, const std::string& name) {
    files.note(folder, name);
}
void forget_leftover_file_at(int folder, const std::string& name) {
    files.forget(folder, name);
}
void note_leftover_folder(const std::string& path) {
    folders.note(AT_FDCWD, path);
}
void forget_leftover_folder(const std::string& path) {
    folders.forget(AT_FDCWD, path);
}

std::string make_temporary_folder(std::string pattern) {
    const StopSignalsHeld held;
    if (mkdtemp(pattern.data()) == nullptr) {
        return "";
    }
    note_leftover_folder(pattern);
    return pattern;
}

void remove_temporary_folder(const std::string& path) {
    std::error_code code;
    std::filesystem::remove_all(path, code);
    forget_leftover_folder(path);
}

void note_leftover_child(pid_t pid) {
    const StopSignalsHeld held;
    for (volatile pid_t& child : children) {
        if (child == 0) {
            child = pid;
            return;
        }
    }
}

void forget_leftover_child(pid_t pid) {
    const StopSignalsHeld held;
    for (volatile pid_t& child : children) {
        if (child == pid) {
            child = 0;
        }
    }
}

void remove_leftovers_now() {
    // The children first, so that nothing writes into a folder being removed.
    for (volatile pid_t& child : children) {
        if (child > 0) {
            if (kill(-child, SIGKILL) != 0) {
                kill(child, SIGKILL);
            }
            waitpid(child, nullptr, 0);
            child = 0;
        }
    }
    for (std::size_t i = 0; i < SLOTS; ++i) {
        if (files.slot[i] != nullptr) {
            unlinkat(files.at[i], files.slot[i], 0);
            files.slot[i] = nullptr;  // not freed: free() is not safe in a handler
        }
    }
    for (std::size_t i = 0; i < SLOTS; ++i) {
        if (folders.slot[i] != nullptr) {
            remove_tree(folders.at[i], folders.slot[i], 0);
            folders.slot[i] = nullptr;
        }
    }
}

}  // namespace host
