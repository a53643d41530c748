#include "host/runs/dosbox_run.h"

#include <sys/wait.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>

#include "base/leftovers.h"
#include "base/message_text.h"
#include "emulators/process/headless_process.h"
#include "host/runs/dos_executable.h"
#include "host/runs/emulator_output.h"
#include "record/diagnostic_run.h"
#include "sim/machine.h"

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

// The end of an emulator's log, or a name from the environment, as it may
// be shown on the terminal.
std::string printable_tail(const std::string& text, std::size_t keep = 1500) {
    return host::shown_lines(text.size() > keep ? text.substr(text.size() - keep) : text);
}

// The run folder of DOSBox, whose paths (its folder, its files in it) overflow
// a buffer of its own past a length: a name of 239 bytes crashed DOSBox
// 0.74 ("buffer overflow detected"), 238 did not; this keeps some room.
constexpr std::size_t DOSBOX_FOLDER_LIMIT = 230;

fs::path make_dosbox_folder(std::string& error) {
    std::error_code code;
    const std::string temporary = fs::temp_directory_path(code).string();
    // coptest-dosbox-XXXXXX, and the slash before it.
    const std::size_t length = temporary.size() + 22;
    if (!code && length > DOSBOX_FOLDER_LIMIT) {
        error = "cannot make a folder for DOSBox: the temporary folder's name (TMPDIR) is " +
                std::to_string(temporary.size()) + " bytes long, and DOSBox fails on a folder " +
                "name of more than " + std::to_string(DOSBOX_FOLDER_LIMIT) +
                " bytes; give a TMPDIR of at most " + std::to_string(DOSBOX_FOLDER_LIMIT - 22);
        return {};
    }
    return emulators::make_run_folder("DOSBox", error);
}

// A DOSBox window that runs the program and stays open until it is closed.
// DOSBox gets neither our terminal nor a way to draw in it: its input is
// /dev/null, its messages go to a log, and SDL may use X only.
int run_in_window(const fs::path& program, const std::string& tail) {
    std::string error;
    const fs::path folder = make_dosbox_folder(error);
    if (folder.empty()) {
        std::cerr << "coptest: " << error << "\n";
        return 2;
    }
    std::error_code code;
    fs::copy_file(program, folder / "COPTEST.EXE", code);
    if (code) {
        std::cerr << "coptest: cannot copy " << program.string()
                  << " for DOSBox: " << code.message() << "\n";
        emulators::remove_run_folder(folder);
        return 2;
    }
    emulators::HeadlessLaunch launch;
    launch.arguments = {
        "dosbox", "-c", "mount c \"" + folder.string() + "\"", "-c", "c:", "-c", "COPTEST " + tail};
    launch.folder = folder;
    launch.log = folder / "dosbox.log";
    launch.wall_limit = std::chrono::seconds(0);
    launch.window = true;
    std::cerr << "coptest: COPTEST.EXE runs in a DOSBox window; close it to end\n";
    const emulators::ProcessEnd end = emulators::run_headless(launch);
    std::ifstream in(launch.log, std::ios::binary);
    const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    emulators::remove_run_folder(folder);
    emulators::raise_pending_signal();
    if (end.kind == emulators::ProcessEnd::Kind::NotStarted) {
        std::cerr << "coptest: " << end.error << " (scripts/setup.sh installs dosbox)\n";
        return 2;
    }
    if (std::optional<std::string> why = emulators::why_it_did_not_end(end, "DOSBox", {})) {
        std::cerr << "coptest: DOSBox: " << *why << "\n";
        return 2;
    }
    // DOSBox exits with status 0 after "Exit to error: Can't init SDL ...".
    const bool exited = WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0;
    if (!exited || log.find("Exit to error") != std::string::npos) {
        std::cerr << "coptest: DOSBox failed in its window ("
                  << (exited ? std::string("it said \"Exit to error\"")
                             : "it " + emulators::how_it_ended(end.status))
                  << "); --dosbox --headless runs COPTEST.EXE without one. The end of its log:\n"
                  << printable_tail(log) << "\n";
        return 2;
    }
    return 0;
}

// The MS-DOS executable `name` that the option `option` gives, or else the
// first of `candidates` beside the program; empty, with `error` set, when
// there is none or it is no MS-DOS executable.
fs::path dos_executable_to_run(const std::string& given, const std::string& option,
                               const std::string& name, const std::vector<std::string>& candidates,
                               std::string& error) {
    const fs::path found = find_beside_program(given, candidates);
    if (found.empty()) {
        error = given.empty()
                    ? name + " not found beside the program; give it with " + option + " FILE"
                    : option + ": no file '" + given + "'";
        return {};
    }
    // DOS runs a file without an MZ header as a .COM image, which jumps into
    // whatever bytes it holds; a crafted header keeps the emulator busy.
    if (const std::optional<std::string> problem = dos_executable_file_problem(found.string())) {
        error = "'" + found.string() + "' is not an MS-DOS executable (" + *problem + ")";
        return {};
    }
    return found;
}

// The harness of a headless DOSBox run.
fs::path harness_exe_to_run(const Options& options, std::string& error) {
    return dos_executable_to_run(options.harness_exe, "--harness-exe", "HARNESS.EXE",
                                 {"emulators/dosbox/HARNESS.EXE", "../share/coptest/HARNESS.EXE"},
                                 error);
}

// Where in the trace the requests that can read a key due at its tick begin.
std::size_t first_request_for(const sim::TimedKey& timed,
                              const std::vector<TraceMarks::Mark>& marks,
                              const std::vector<sim::TraceEvent>& trace) {
    // Keys due at a tick are pressed as the tick comes, before time is
    // reported; requests from that mark on see them.
    std::size_t from = trace.size();
    for (const TraceMarks::Mark& mark : marks) {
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
        const uint16_t pressed = static_cast<uint16_t>(timed.key.scan << 8 | timed.key.character);
        if (waiting != nullptr && waiting->vector == 0x16 &&
            is_read_request(static_cast<uint8_t>(waiting->in.ax >> 8)) &&
            waiting->out.ax == pressed) {
            from = before - 1;
        }
    }
    return from;
}

// The key given at the first keyboard request from `from` on, named by the
// number of its kind (status or read) since the program started; nothing
// when the program makes none.
std::optional<dosbox::ScriptedKey> key_at_request(const sim::TimedKey& timed,
                                                  const std::vector<sim::TraceEvent>& trace,
                                                  std::size_t from) {
    uint16_t status = 0, read = 0;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        const auto* call = std::get_if<sim::InterruptCall>(&trace[i]);
        if (call == nullptr || call->vector != 0x16) {
            continue;
        }
        const uint8_t ah = static_cast<uint8_t>(call->in.ax >> 8);
        const bool is_status = is_status_request(ah), is_read = is_read_request(ah);
        status = static_cast<uint16_t>(status + is_status);
        read = static_cast<uint16_t>(read + is_read);
        if (i >= from && (is_status || is_read)) {
            return dosbox::ScriptedKey{
                as_key(timed.key),
                is_status ? harness::ON_STATUS_REQUEST : harness::ON_READ_REQUEST,
                is_status ? status : read};
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<dosbox::ScriptedKey>> harness_keys(const Options& options,
                                                             std::string& error) {
    std::optional<sim::MachineConfig> config = machine_config(options, error);
    if (!config) {
        return std::nullopt;
    }
    // The DOS-side harness holds a fixed table of keys.
    const std::size_t count = config->keys.typed_ahead.size() + config->keys.timed.size();
    if (count > harness::MAX_KEYS) {
        error = "--keys gives " + std::to_string(count) +
                " keys; --dosbox and --mame take at most " + std::to_string(harness::MAX_KEYS) +
                ", as many as their DOS-side harness holds";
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
        const std::size_t from = first_request_for(timed, marks.marks, trace);
        if (const std::optional<dosbox::ScriptedKey> found = key_at_request(timed, trace, from)) {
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
    return dos_executable_to_run(options.coptest_exe, "--coptest-exe", "COPTEST.EXE",
                                 {"COPTEST.EXE", "../share/coptest/COPTEST.EXE"}, error);
}

int run_in_dosbox(const Options& options) {
    // The build tree has them beside build/coptest; an installed coptest in
    // share/coptest beside its bin/.
    std::string found_error;
    const fs::path program = coptest_exe_to_run(options, found_error);
    if (program.empty()) {
        std::cerr << "coptest: " << shown(found_error) << "\n";
        return 2;
    }
    const std::string tail = options.command_tail.empty() ? "" : options.command_tail.substr(1);
    if (!options.headless) {
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        const bool display_named = (display && *display) || (wayland && *wayland);
        emulators::WindowCheck window = emulators::check_window(std::chrono::milliseconds(3000));
        if (!window.why_not) {
            return run_in_window(program, tail);
        }
        // Where a display is named but will not do (gone, not forwarded, a
        // Wayland session without X), the user expects a window: say why
        // there is none.
        if (display_named) {
            std::cerr << "coptest: no DOSBox window (" << printable_tail(*window.why_not)
                      << "); COPTEST.EXE runs headless, as with --headless\n";
        }
    }

    const fs::path harness_program = harness_exe_to_run(options, found_error);
    if (harness_program.empty()) {
        std::cerr << "coptest: " << found_error << "\n";
        return 2;
    }
    std::string error;
    std::optional<std::vector<dosbox::ScriptedKey>> keys = harness_keys(options, error);
    if (!keys) {
        std::cerr << "coptest: " << shown(error) << " (see --help)\n";
        return 2;
    }
    const fs::path folder = make_dosbox_folder(error);
    if (folder.empty()) {
        std::cerr << "coptest: " << error << "\n";
        return 2;
    }
    dosbox::Bench bench;
    bench.program = program;
    bench.harness = harness_program;
    bench.folder = folder;
    dosbox::Scenario scenario;
    scenario.command_tail = tail;
    scenario.keys = *keys;
    scenario.stop_at_key_wait_in_vain = true;
    // --screens shows the cleared screens between, as on the simulated PC.
    scenario.snapshot_cleared_screens = options.screens;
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
    emulators::remove_run_folder(folder);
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
