/*
 * Carries scenarios into DOSBox and their results back out through files in one run folder.
 * run_scenarios fills the folder, runs DOSBox to its end and then parses the report file, in that
 * order, since each step uses what the one before left there. run_command shares the configuration
 * and the launch but neither empties the folder nor reads reports. Failures travel as optional
 * strings, where no value means success, and the text of DOSBox's log is added once DOSBox has
 * been started.
 */
#include "emulators/dosbox/dosbox_runner.h"

#include <sys/wait.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/message_text.h"
#include "emulators/process/headless_process.h"

namespace dosbox {

// Script and report structures cross to the 16-bit side as raw bytes, with no conversion of their
// multi-byte fields.
static_assert(std::endian::native == std::endian::little,
              "the harness's records are read as they lie in memory");

namespace {

namespace fs = std::filesystem;

constexpr char LOG_FILE[] = "dosbox.log";
constexpr char CONFIGURATION_FILE[] = "dosbox.conf";

// A file that cannot be opened gives an empty string, the same as an empty file; read_reports
// relies on that.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool write_file(const fs::path& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

// Nothing when there is no log: DOSBox's run folder went away with it.
std::string log_tail(const Bench& bench) {
    std::error_code missing;
    if (!fs::exists(bench.folder / LOG_FILE, missing)) {
        return "";
    }
    const std::string log = read_file(bench.folder / LOG_FILE);
    constexpr size_t KEEP = 1500;
    // A log of 2000 bytes is shown as "..." and its last 1500; one of 1500 bytes or fewer is shown
    // whole.
    const std::string tail = log.size() > KEEP ? "..." + log.substr(log.size() - KEEP) : log;
    return "\n--- end of " + (bench.folder / LOG_FILE).string() + " ---\n" +
           host::shown_lines(tail);
}

// Turns one scenario into the fixed-size record the harness reads. Both limits are tested before
// anything is copied, and the harness applies the same two limits when it reads the script,
// refusing the whole file if a record breaks them.
std::optional<std::string> child_script(const Scenario& scenario, harness::ChildScript& child) {
    // DOS keeps the separator after the program name as part of the tail.
    const std::string tail = scenario.command_tail.empty() ? "" : " " + scenario.command_tail;
    // The added separator counts towards the limit: "SA" becomes " SA", three bytes.
    if (tail.size() > harness::MAX_TAIL) {
        return "command tail too long";
    }
    if (scenario.keys.size() > harness::MAX_KEYS) {
        return "more than " + std::to_string(harness::MAX_KEYS) + " scripted keys";
    }
    // The caller hands over an uninitialised record and writes all of it to the file, so the
    // unused tail and key slots must be zeroed here.
    child = {};
    child.tick_limit = scenario.tick_limit;
    child.start_video_mode = scenario.start_video_mode;
    child.start_video_page = scenario.start_video_page;
    child.flags = static_cast<uint8_t>(
        (scenario.stop_at_key_wait_in_vain ? harness::STOP_AT_KEY_WAIT_IN_VAIN : 0) |
        (scenario.snapshot_cleared_screens ? harness::SNAPSHOT_CLEARED_SCREENS : 0));
    child.tail_length = static_cast<uint8_t>(tail.size());
    std::memcpy(child.tail, tail.data(), tail.size());
    child.key_count = static_cast<uint8_t>(scenario.keys.size());
    for (size_t i = 0; i < scenario.keys.size(); ++i) {
        const ScriptedKey& key = scenario.keys[i];
        // The order of the keys matters: the harness stops at the first key that is not yet due,
        // so a key with a late request holds back those listed after it.
        child.keys[i] = {key.trigger, key.key.character, key.key.scan, 0, key.request};
    }
    return std::nullopt;
}

std::optional<std::string> prepare_folder(const Bench& bench,
                                          const std::vector<Scenario>& scenarios) {
    // This must come before the division below, which a speed-up of 0 would break.
    if (bench.timer_speedup < 1 || bench.timer_speedup > 64) {
        return "timer speed-up " + std::to_string(bench.timer_speedup) + " is not 1 to 64";
    }
    // Emptied, not made afresh: the folder's lock says its run is alive.
    std::error_code error = emulators::empty_run_folder(bench.folder);
    if (error) {
        return "cannot create " + bench.folder.string() + ": " + error.message();
    }
    // The copies get fixed names whatever the sources are called, because the configuration and
    // the harness start them by these names. copy_file without options fails on an existing
    // target, so the folder has to be emptied first.
    for (const auto& [from, name] : {std::pair{bench.program, harness::CHILD_PROGRAM},
                                     std::pair{bench.harness, "HARNESS.EXE"}}) {
        fs::copy_file(from, bench.folder / name, error);
        if (error) {
            return "cannot copy " + from.string() + ": " + error.message();
        }
    }

    // The divisor is the timer's full count of 65536 shared out by the speed-up: 16 gives 4096. A
    // speed-up of 1 gives 0x10000, which the cast wraps to 0, and the timer chip takes 0 as 65536,
    // the BIOS's rate.
    if (std::optional<std::string> problem =
            write_run_script(bench.folder / harness::SCRIPT_FILE, scenarios,
                             static_cast<uint16_t>(0x10000 / bench.timer_speedup))) {
        return problem;
    }
    const std::string configuration = dosbox_configuration(bench);
    if (!write_file(bench.folder / CONFIGURATION_FILE, configuration.data(),
                    configuration.size())) {
        return "cannot write the DOSBox configuration";
    }
    return std::nullopt;
}

// Runs DOSBox and waits for it, killing it when the wall limit has passed.
std::optional<std::string> run_dosbox(const Bench& bench) {
    emulators::HeadlessLaunch launch;
    launch.arguments = {bench.dosbox.string(), "-conf",
                        (bench.folder / CONFIGURATION_FILE).string(), "-exit"};
    // DOSBox keeps its own files under HOME: the run folder.
    launch.folder = bench.folder;
    // log_tail looks for this same file when an error is reported.
    launch.log = bench.folder / LOG_FILE;
    launch.wall_limit = bench.wall_limit;
    const emulators::ProcessEnd end = emulators::run_headless(launch);
    if (std::optional<std::string> problem =
            emulators::why_it_did_not_end(end, "DOSBox", bench.wall_limit)) {
        return problem;
    }
    const int status = end.status;
    // The exit code means something only after a normal exit, so WIFEXITED is asked first; an end
    // by a signal counts as a failure too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "DOSBox " + emulators::how_it_ended(status);
    }
    return std::nullopt;
}

// read_reports passes only the two outcomes that concern the whole launch rather than one child;
// the default covers other values.
std::string outcome_of_launch(uint8_t outcome) {
    switch (outcome) {
        case harness::SCRIPT_UNREADABLE:
            return "the harness could not read its script";
        case harness::NO_MEMORY:
            return "the harness had no memory for snapshots";
        default:
            return "the harness reported outcome " + std::to_string(outcome);
    }
}

}  // namespace

// Lays out the file as one header followed directly by one ChildScript for each scenario, as the
// harness reads it. The file is written only after every scenario has been converted, so a
// scenario that is refused leaves nothing new on disk.
std::optional<std::string> write_run_script(const std::filesystem::path& file,
                                            const std::vector<Scenario>& scenarios,
                                            uint16_t timer_divisor) {
    // The harness refuses a script with a child count outside the same range.
    if (scenarios.empty() || scenarios.size() > harness::MAX_CHILDREN) {
        return "a launch runs 1 to " + std::to_string(harness::MAX_CHILDREN) + " scenarios, not " +
               std::to_string(scenarios.size());
    }
    harness::ScriptHeader header = {};
    std::memcpy(header.magic, harness::SCRIPT_MAGIC, sizeof header.magic);
    header.child_count = static_cast<uint8_t>(scenarios.size());
    header.timer_divisor = timer_divisor;
    std::string script(reinterpret_cast<const char*>(&header), sizeof header);
    for (size_t i = 0; i < scenarios.size(); ++i) {
        harness::ChildScript child;
        if (std::optional<std::string> problem = child_script(scenarios[i], child)) {
            return "scenario " + std::to_string(i) + ": " + *problem;
        }
        script.append(reinterpret_cast<const char*>(&child), sizeof child);
    }
    if (!write_file(file, script.data(), script.size())) {
        return "cannot write the run script " + file.string();
    }
    return std::nullopt;
}

// `runs` must be empty on entry, because its size serves as the index of the child that is due.
// Runs completed before an error stay in it.
std::optional<std::string> read_reports(const std::filesystem::path& file, size_t expected_runs,
                                        std::vector<Run>& runs) {
    const std::string bytes = read_file(file);
    // The harness creates this file empty before it reads its script, so no bytes can mean either
    // that it never started or that it ended before its first report.
    if (bytes.empty()) {
        return std::string("the harness wrote no ") + harness::REPORT_FILE;
    }
    size_t at = 0;
    while (at < bytes.size()) {
        // Built before `at` moves on, so that a message about the snapshots also names the byte
        // where their report starts.
        const std::string where =
            std::string(harness::REPORT_FILE) + " at byte " + std::to_string(at) + ": ";
        Run run;
        if (bytes.size() - at < sizeof(harness::Report)) {
            return where + "a report cut short";
        }
        // Copied rather than cast, since the bytes of a string are not a Report object and need
        // not be aligned like one.
        std::memcpy(&run.report, bytes.data() + at, sizeof run.report);
        at += sizeof run.report;
        if (std::memcmp(run.report.magic, harness::REPORT_MAGIC, sizeof run.report.magic) != 0) {
            return where + "not a harness report";
        }
        // Tested before the child index: such a report belongs to no child, but its index is 0 and
        // would pass for the first child's.
        if (run.report.outcome == harness::SCRIPT_UNREADABLE ||
            run.report.outcome == harness::NO_MEMORY) {
            return outcome_of_launch(run.report.outcome);
        }
        // With two runs stored, only index 2 is accepted, so a missing, repeated or misplaced
        // report is caught here.
        if (run.report.child_index != runs.size()) {
            return where + "the report of child " + std::to_string(run.report.child_index) +
                   " where child " + std::to_string(runs.size()) + " was due";
        }
        // One check covers all the snapshots of this report, so the loop below can copy record
        // after record without checking again.
        const size_t snapshots = size_t{run.report.snapshot_count} * sizeof(harness::Snapshot);
        if (bytes.size() - at < snapshots) {
            return where + "snapshots cut short";
        }
        for (unsigned i = 0; i < run.report.snapshot_count; ++i) {
            harness::Snapshot record;
            std::memcpy(&record, bytes.data() + at, sizeof record);
            at += sizeof record;
            Snapshot snapshot;
            snapshot.reason = static_cast<harness::Reason>(record.reason);
            snapshot.progress = record.progress;
            snapshot.screen = record.screen;
            run.snapshots.push_back(snapshot);
        }
        // Reached only when the report and all its snapshots were there; a child whose data is cut
        // short does not appear in `runs`.
        runs.push_back(std::move(run));
    }
    // A file that ends exactly between two reports passes every check above, and only the count
    // shows that children are missing.
    if (runs.size() != expected_runs) {
        return "the harness reported " + std::to_string(runs.size()) + " of " +
               std::to_string(expected_runs) + " children";
    }
    return std::nullopt;
}

// Cells are stored row by row as pairs of character and attribute: column 3 of row 0 has its
// character at byte 6 and its attribute at byte 7. Nothing checks the range, and a column past the
// end of a row lands in the next one.
uint8_t Snapshot::character(unsigned column, unsigned row) const {
    return screen.cells[(row * harness::SCREEN_COLUMNS + column) * 2];
}

uint8_t Snapshot::attribute(unsigned column, unsigned row) const {
    return screen.cells[(row * harness::SCREEN_COLUMNS + column) * 2 + 1];
}

// The command becomes a line of the autoexec section, after the run folder is mounted and made the
// current drive, so it can name files there without a path. The exit after it ends DOSBox, without
// which the run would last until the wall limit.
std::string dosbox_configuration(const Bench& bench, const std::string& command) {
    std::ostringstream conf;
    conf << "[sdl]\nfullscreen=false\noutput=surface\nautolock=false\nwaitonerror=false\n"
         << "[dosbox]\nmachine=svga_s3\nmemsize=4\ncaptures=" << (bench.folder / "capture").string()
         << "\n"
         << "[render]\nframeskip=0\naspect=false\nscaler=none\n"
         << "[cpu]\ncore=normal\ncputype=auto\ncycles=fixed " << bench.cycles << "\n"
         << "[mixer]\nnosound=true\n"
         << "[midi]\nmpu401=none\nmididevice=none\n"
         << "[sblaster]\nsbtype=none\n"
         << "[gus]\ngus=false\n"
         << "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
         << "[joystick]\njoysticktype=none\n"
         << "[serial]\nserial1=disabled\nserial2=disabled\nserial3=disabled\nserial4=disabled\n"
         << "[dos]\nxms=false\nems=false\numb=false\nkeyboardlayout=none\n"
         << "[ipx]\nipx=false\n"
         << "[autoexec]\n"
         << "mount c \"" << bench.folder.string() << "\"\n"
         << "c:\n"
         << command << "\n"
         << "exit\n";
    return conf.str();
}

Launch run_scenarios(const Bench& bench, const std::vector<Scenario>& scenarios) {
    Launch launch;
    // DOSBox has not run at this point, so there is no log to add.
    if (std::optional<std::string> error = prepare_folder(bench, scenarios)) {
        launch.error = *error;
        return launch;
    }
    std::optional<std::string> error = run_dosbox(bench);
    // What the harness wrote before DOSBox failed still tells which children ran.
    std::optional<std::string> unread =
        read_reports(bench.folder / harness::REPORT_FILE, scenarios.size(), launch.runs);
    // When both failed, DOSBox's own error is given, since a missing or short report is then
    // likely just its consequence.
    if (error || unread) {
        launch.error = (error ? *error : *unread) + log_tail(bench);
    }
    return launch;
}

Outcome run_scenario(const Bench& bench, const Scenario& scenario) {
    Launch launch = run_scenarios(bench, {scenario});
    Outcome outcome;
    if (!launch.error.empty()) {
        outcome.error = launch.error;
    } else {
        // There is a front element: an empty error means that read_reports counted exactly the one
        // run expected. After an error, a run that was read is dropped.
        outcome.run = std::move(launch.runs.front());
    }
    return outcome;
}

// The harness takes both tables while its own hooks are installed, so these do not show up as
// changes. The numbers returned are interrupt numbers in ascending order.
std::vector<unsigned> changed_vectors(const harness::Report& report) {
    std::vector<unsigned> changed;
    for (unsigned i = 0; i < harness::VECTORS; ++i) {
        const harness::Vector& before = report.before.vectors[i];
        const harness::Vector& after = report.after.vectors[i];
        if (before.offset != after.offset || before.segment != after.segment) {
            changed.push_back(i);
        }
    }
    return changed;
}

std::optional<std::string> run_command(const Bench& bench, const std::string& command) {
    const std::string configuration = dosbox_configuration(bench, command);
    // Replaces an earlier configuration of this name and leaves the caller's other files alone;
    // the folder must already exist.
    if (!write_file(bench.folder / CONFIGURATION_FILE, configuration.data(),
                    configuration.size())) {
        return "cannot write the DOSBox configuration in " + bench.folder.string();
    }
    if (std::optional<std::string> error = run_dosbox(bench)) {
        return *error + log_tail(bench);
    }
    return std::nullopt;
}

}  // namespace dosbox
