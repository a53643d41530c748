#include "host/dosbox_run.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "emulators/process/headless_process.h"
#include "host/diagnostic_run.h"
#include "host/emulator_output.h"
#include "host/leftovers.h"
#include "sim/machine.h"

extern char** environ;

namespace host {

namespace fs = std::filesystem;

namespace {

// Notes, at every moment the simulated PC's time moves, how far the program's
// trace has come, so that a key's tick can be matched with the keyboard
// request that followed it.
class TraceMarks : public sim::Observer {
  public:
    struct Mark {
        uint64_t tick;
        std::size_t trace_size;
    };
    void time_advanced(sim::Machine& machine) override {
        marks.push_back({machine.ticks(), machine.trace().size()});
    }
    std::vector<Mark> marks;
};

bool is_status_request(uint8_t ah) {
    return ah == 0x01 || ah == 0x11;
}
bool is_read_request(uint8_t ah) {
    return ah == 0x00 || ah == 0x10;
}

dosbox::Key as_key(const sim::Key& key) {
    return dosbox::Key{key.character, key.scan};
}

std::string temporary_folder() {
    std::string pattern = (fs::temp_directory_path() / "coptest-dosbox-XXXXXX").string();
    return make_temporary_folder(pattern);
}

// A DOSBox window that runs the program and stays open until it is closed.
int run_in_window(const fs::path& program, const std::string& tail) {
    const std::string folder = temporary_folder();
    std::error_code code;
    fs::copy_file(program, fs::path(folder) / "COPTEST.EXE", code);
    if (folder.empty() || code) {
        std::cerr << "coptest: cannot prepare a folder for DOSBox\n";
        return 2;
    }
    std::vector<std::string> arguments = {
        "dosbox", "-c", "mount c \"" + folder + "\"", "-c", "c:", "-c", "COPTEST " + tail};
    std::vector<char*> argv;
    for (std::string& a : arguments) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::cerr << "coptest: COPTEST.EXE runs in a DOSBox window; close it to end\n";
    pid_t pid = 0;
    if (posix_spawnp(&pid, "dosbox", nullptr, nullptr, argv.data(), environ) != 0) {
        std::cerr << "coptest: cannot start dosbox (scripts/setup.sh installs it)\n";
        remove_temporary_folder(folder);
        return 2;
    }
    note_leftover_child(pid);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    forget_leftover_child(pid);
    remove_temporary_folder(folder);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

}  // namespace

std::optional<std::vector<dosbox::ScriptedKey>> harness_keys(const Options& options,
                                                             std::string& error) {
    std::optional<sim::MachineConfig> config = machine_config(options, error);
    if (!config) {
        return std::nullopt;
    }
    std::vector<dosbox::ScriptedKey> keys;
    for (const sim::Key& key : config->keys.typed_ahead) {
        keys.push_back({as_key(key), harness::ON_STATUS_REQUEST, 0});
    }
    if (config->keys.timed.empty()) {
        return keys;
    }
    // The program's run with these keys, far enough to see the request that
    // follows the last of them (the halt prompt asks once a blink cycle).
    const sim::KeyScript script = config->keys;
    config->max_ticks = script.timed.back().tick + 45;
    sim::Machine machine(*config);
    TraceMarks marks;
    machine.set_observer(&marks);
    run_diagnostic(machine, options);
    machine.set_observer(nullptr);

    const std::vector<sim::TraceEvent>& trace = machine.trace();
    for (const sim::TimedKey& timed : script.timed) {
        // Keys due at a tick are pressed as the tick comes, before time is
        // reported; requests from that mark on see them.
        std::size_t from = trace.size();
        for (const TraceMarks::Mark& mark : marks.marks) {
            if (mark.tick >= timed.tick) {
                from = mark.trace_size;
                break;
            }
        }
        if (timed.tick == 0) {
            from = 0;
        }
        // A read request that was the last thing the program did before the
        // key's tick, but for the ticks that came meanwhile, was waiting for a
        // key then (the absent path's wait reads at once, without polling),
        // and it read this key: the key goes in at that very request.
        std::size_t before = std::min(from, trace.size());
        while (before > 0 && std::holds_alternative<sim::TickDelivered>(trace[before - 1])) {
            --before;
        }
        if (before > 0) {
            const auto* waiting = std::get_if<sim::InterruptCall>(&trace[before - 1]);
            const uint16_t pressed =
                static_cast<uint16_t>(timed.key.scan << 8 | timed.key.character);
            if (waiting != nullptr && waiting->vector == 0x16 &&
                is_read_request(static_cast<uint8_t>(waiting->in.ax >> 8)) &&
                waiting->out.ax == pressed) {
                from = before - 1;
            }
        }
        uint16_t status = 0, read = 0;
        std::optional<dosbox::ScriptedKey> found;
        for (std::size_t i = 0; i < trace.size() && !found; ++i) {
            const auto* call = std::get_if<sim::InterruptCall>(&trace[i]);
            if (call == nullptr || call->vector != 0x16) {
                continue;
            }
            const uint8_t ah = static_cast<uint8_t>(call->in.ax >> 8);
            const bool is_status = is_status_request(ah), is_read = is_read_request(ah);
            status = static_cast<uint16_t>(status + is_status);
            read = static_cast<uint16_t>(read + is_read);
            if (i >= from && (is_status || is_read)) {
                found = dosbox::ScriptedKey{
                    as_key(timed.key),
                    is_status ? harness::ON_STATUS_REQUEST : harness::ON_READ_REQUEST,
                    is_status ? status : read};
            }
        }
        if (found) {
            keys.push_back(*found);
        }
    }
    return keys;
}

fs::path find_beside_program(const std::string& given, const std::vector<std::string>& candidates) {
    if (!given.empty()) {
        return fs::exists(given) ? fs::path(given) : fs::path();
    }
    std::error_code code;
    const fs::path self = fs::read_symlink("/proc/self/exe", code);
    if (code) {
        return {};
    }
    for (const std::string& candidate : candidates) {
        const fs::path path = self.parent_path() / candidate;
        if (fs::exists(path, code)) {
            return fs::weakly_canonical(path, code);
        }
    }
    return {};
}

fs::path coptest_exe_to_run(const Options& options, std::string& error) {
    const fs::path program =
        find_beside_program(options.coptest_exe, {"COPTEST.EXE", "../share/coptest/COPTEST.EXE"});
    if (program.empty()) {
        error = options.coptest_exe.empty()
                    ? "COPTEST.EXE not found beside the program; give it with --coptest-exe FILE"
                    : "--coptest-exe: no file '" + options.coptest_exe + "'";
        return {};
    }
    std::ifstream in(program, std::ios::binary);
    char magic[2] = {};
    if (!in.read(magic, 2) || magic[0] != 'M' || magic[1] != 'Z') {
        error = "'" + program.string() + "' is not an MS-DOS executable (no MZ header)";
        return {};
    }
    return program;
}

int run_in_dosbox(const Options& options) {
    // The build tree has them beside build/coptest; an installed coptest in
    // share/coptest beside its bin/.
    std::string found_error;
    const fs::path program = coptest_exe_to_run(options, found_error);
    if (program.empty()) {
        std::cerr << "coptest: " << found_error << "\n";
        return 2;
    }
    const std::string tail = options.command_tail.empty() ? "" : options.command_tail.substr(1);
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!options.headless && ((display && *display) || (wayland && *wayland))) {
        return run_in_window(program, tail);
    }

    const fs::path harness_program = find_beside_program(
        options.harness_exe, {"emulators/dosbox/HARNESS.EXE", "../share/coptest/HARNESS.EXE"});
    if (harness_program.empty()) {
        std::cerr << "coptest: HARNESS.EXE not found beside the program; give it with "
                     "--harness-exe FILE\n";
        return 2;
    }
    std::string error;
    std::optional<std::vector<dosbox::ScriptedKey>> keys = harness_keys(options, error);
    if (!keys) {
        std::cerr << "coptest: " << error << " (see --help)\n";
        return 2;
    }
    const std::string folder = temporary_folder();
    if (folder.empty()) {
        std::cerr << "coptest: cannot make a folder for DOSBox\n";
        return 2;
    }
    dosbox::Bench bench;
    bench.program = program;
    bench.harness = harness_program;
    bench.folder = folder;
    dosbox::Scenario scenario;
    scenario.command_tail = tail;
    scenario.keys = *keys;
    scenario.tick_limit =
        static_cast<uint16_t>(std::min<uint64_t>(effective_max_ticks(options, false), 65535));
    // Headless, nobody watches the clock: the timer runs faster, as in the
    // DOSBox suites (the program counts its waits in ticks and its keys go in
    // at its own keyboard requests, so the screens are the same), and DOSBox
    // gets the wall time that the tick limit needs, with room to spare.
    bench.timer_speedup = dosbox::FAST_TIMER_SPEEDUP;
    bench.wall_limit =
        std::chrono::seconds(30 + 2 * scenario.tick_limit / (18 * dosbox::FAST_TIMER_SPEEDUP));
    const dosbox::Outcome outcome = dosbox::run_scenario(bench, scenario);
    remove_temporary_folder(folder);
    // Stopped by Ctrl-C, SIGTERM or SIGHUP: the emulator is gone and so is
    // the run folder; now coptest ends by the signal too.
    emulators::raise_pending_signal();
    if (!outcome.run) {
        std::cerr << "coptest: DOSBox: " << outcome.error << "\n";
        return 2;
    }

    return print_emulator_run("DOSBox", *outcome.run, options, scenario.tick_limit);
}

}  // namespace host
