/*
 * Prepares a run folder, starts MAME headless in it with a Lua script, and turns the text and
 * binary files the run leaves there into results. The three public runs share one path:
 * prepare_folder empties the folder and copies the common files, the run adds its own input files,
 * run_mame starts the emulator and waits, and the readers parse TIMES.TXT and the reports or
 * screens. Nothing is kept in memory between these steps, so the folder is the only shared state
 * and its emptying must come first. Problems travel as optional strings, where no value means
 * success, and end in the error field of the result.
 */
#include "emulators/mame/mame_runner.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/message_text.h"
#include "emulators/process/headless_process.h"

namespace mame {

namespace {

namespace fs = std::filesystem;

// These are bare names on purpose: the same name is joined to the rig folder as a source, to the
// run folder as a target, or given to MAME as it stands, which works because MAME's working
// directory is the run folder.
constexpr char SCRIPT[] = "coptest.lua";
constexpr char LOADER[] = "LOADER.BIN";
constexpr char DISK[] = "DOSDISK.IMG";
constexpr char DISK_B[] = "DOSDISKB.IMG";
constexpr char FLOPPY[] = "FLOPPY.IMG";
constexpr char DRIVE[] = "DRIVE.BIN";
constexpr char BOOT_RUN_FILE[] = "BOOTRUN.TXT";
// The main record of a run: one event a line, the first word naming its kind. The word "done" on
// the last line marks the record as complete.
constexpr char TIMES_FILE[] = "TIMES.TXT";
constexpr char LAST_SCREEN_FILE[] = "LAST.TXT";
// Raw harness::Screen structures end to end, with no header or count; their times are the "screen"
// lines of TIMES.TXT.
constexpr char SCREENS_FILE[] = "SCREENS.BIN";
constexpr char DOS_RUN_FILE[] = "DOSRUN.TXT";
constexpr char PICTURES_FILE[] = "PICTURES.TXT";
constexpr char MARKS_FILE[] = "MARKS.TXT";
constexpr char TRACED_FILE[] = "TRACED.TXT";
constexpr char LOG_FILE[] = "mame.log";
// AUTOEXEC.BAT (emulators/mame/autoexec.bat) echoes this, then "0" or "NOT 0".
constexpr char RETURN_CODE_MARKER[] = "COPTEST-RETURN-CODE";

// A file that cannot be opened reads as an empty string, not as an error. Callers rely on this: an
// absent TIMES.TXT means the script has not finished, and an absent last screen is shown as
// "(none)".
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// A newline at the end of the text adds no empty last line, so "a\ndone\n" gives two lines and the
// last one is "done".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The end of MAME's output and the last screen the script saw.
// MAME's log without what it says on every run of this rig: the checksums
// of the ROM files made here (no vendor image is used, so none matches) and
// the missing sound and session services of a headless machine.
std::string log_without_noise(const std::string& log) {
    std::string kept;
    for (const std::string& line : lines_of(log)) {
        // The ALSA text counts only at the start of a line; the others are dropped wherever in the
        // line they stand.
        const bool noise = line.find("WRONG CHECKSUMS") != std::string::npos ||
                           line.find("EXPECTED: CRC(") != std::string::npos ||
                           line.find("FOUND: CRC(") != std::string::npos ||
                           line.find("might not run correctly") != std::string::npos ||
                           line.rfind("ALSA lib ", 0) == 0 ||
                           line.find("Disabling input grab for -debug") != std::string::npos ||
                           line.find("XDG_RUNTIME_DIR") != std::string::npos;
        if (!noise) {
            kept += line + "\n";
        }
    }
    return kept;
}

// Text to append to an error message. The noise is taken out before the log is cut, so that the
// standing warnings do not use up the space kept for the real cause.
std::string evidence(const Bench& bench) {
    std::string log = log_without_noise(read_file(bench.folder / LOG_FILE));
    constexpr size_t KEEP = 1200;
    if (log.size() > KEEP) {
        // Keeps the end, where the reason for a failure is likeliest: of 1500 bytes the first 300
        // go and "..." stands in their place.
        log = "..." + log.substr(log.size() - KEEP);
    }
    const std::string last = read_file(bench.folder / LAST_SCREEN_FILE);
    return "\n--- end of " + (bench.folder / LOG_FILE).string() + " ---\n" +
           host::shown_lines(log) + "--- the last screen seen (" +
           (bench.folder / LAST_SCREEN_FILE).string() + ") ---\n" +
           (last.empty() ? "(none)\n" : host::shown_lines(last));
}

// Has to run before any other file is put in the folder, since it empties it. That also keeps a
// "done" from an earlier run from being taken for this one's.
std::optional<std::string> prepare_folder(const Bench& bench) {
    // Emptied, not made afresh: the folder's lock says its run is alive.
    std::error_code error = emulators::empty_run_folder(bench.folder);
    if (error) {
        return "cannot create " + bench.folder.string() + ": " + error.message();
    }
    // The program is renamed on the way: whatever the source file is called, the run folder holds
    // it as COPTEST.EXE. The other two keep their names.
    for (const auto& [from, name] : {std::pair{bench.files.program, std::string("COPTEST.EXE")},
                                     std::pair{bench.files.rig / LOADER, std::string(LOADER)},
                                     std::pair{bench.files.rig / SCRIPT, std::string(SCRIPT)}}) {
        fs::copy_file(from, bench.folder / name, error);
        if (error) {
            return "cannot copy " + from.string() + ": " + error.message();
        }
    }
    return std::nullopt;
}

// Whether the script wrote everything down: its last line is "done".
bool script_finished(const Bench& bench) {
    const std::vector<std::string> lines = lines_of(read_file(bench.folder / TIMES_FILE));
    // Only the last line counts, so a record cut off in the middle, an empty one and an absent one
    // all give false.
    return !lines.empty() && lines.back() == "done";
}

// Runs MAME in the run folder and waits for it, killing it when the wall limit
// has passed. A crash after the script finished is MAME's own on its way out.
std::optional<std::string> run_mame(const Bench& bench, const std::vector<std::string>& extra) {
    const std::string program = bench.files.mame.string();
    // The first argument is the program itself, as in any argv; MAME then expects the name of the
    // machine.
    std::vector<std::string> arguments = {program, driver(bench.machine)};
    if (bench.machine == Machine::WithCoprocessor) {
        arguments.insert(arguments.end(), {"-bios", "p860110", "-ramsize", "128K"});
    } else {
        // The empty value after -isa4 is an argument of its own and leaves that slot without a
        // card; dropping it would make MAME take the next option as the slot's value.
        arguments.insert(arguments.end(), {"-bios", "rev4", "-isa4", "", "-ramsize", "256K"});
    }
    arguments.insert(arguments.end(),
                     {"-rompath", (bench.files.rig / "roms").string(), "-noreadconfig", "-video",
                      "none", "-sound", "none", "-nothrottle", "-skip_gameinfo", "-seconds_to_run",
                      "3600", "-autoboot_script", SCRIPT,
                      // The script's snapshots: the screen alone at its own
                      // size, without the driver's artwork, in the run folder.
                      "-snapview", "native", "-snapshot_directory", "."});
    // The run's own options, such as the floppies or the debugger, go after the common ones.
    arguments.insert(arguments.end(), extra.begin(), extra.end());

    emulators::HeadlessLaunch launch;
    launch.arguments = std::move(arguments);
    // MAME keeps its settings under HOME and in its working directory: both
    // are the run folder.
    launch.folder = bench.folder;
    // Without this the bare script name and the "." of the snapshot directory would point outside
    // the run folder.
    launch.work_in_folder = true;
    launch.log = bench.folder / LOG_FILE;
    launch.wall_limit = bench.wall_limit;
    const emulators::ProcessEnd end = emulators::run_headless(launch);
    // MAME 0.251 now and then hangs on its way out after the script asked it
    // to exit, as it sometimes crashes there: what the script wrote is
    // complete all the same.
    if (end.kind == emulators::ProcessEnd::Kind::WallLimit && script_finished(bench)) {
        return std::nullopt;
    }
    // Comes after the test for a hang with a finished script, because a wall limit would be
    // reported here as a problem even when the record is complete.
    if (std::optional<std::string> problem =
            emulators::why_it_did_not_end(end, "MAME", bench.wall_limit)) {
        // Killed at the wall limit: what MAME said and showed last tells why.
        return end.kind == emulators::ProcessEnd::Kind::WallLimit ? *problem + evidence(bench)
                                                                  : *problem;
    }
    const int status = end.status;
    // With the record complete, the exit status is not looked at. Without it even exit status 0 is
    // a failure, since the results would be partial.
    if (script_finished(bench)) {
        return std::nullopt;
    }
    return "MAME " + emulators::how_it_ended(status) + " before the script had written everything" +
           evidence(bench);
}

// An unknown word gives no value, and read_service_time then rejects the whole line instead of
// booking the time to a wrong service.
std::optional<Service> service_named(const std::string& name) {
    if (name == "video") {
        return Service::Video;
    }
    if (name == "keyboard") {
        return Service::Keyboard;
    }
    if (name == "dos") {
        return Service::Dos;
    }
    if (name == "timer") {
        return Service::Timer;
    }
    return std::nullopt;
}

// Five numbers in a fixed order, shared by the "inside" and "mark" lines. False when one of them
// is absent or unreadable; the fields before it may have been set by then.
bool read_inside(std::istream& in, Inside& inside) {
    return static_cast<bool>(in >> inside.video >> inside.keyboard >> inside.dos >> inside.timer >>
                             inside.hooks);
}

// A "picture" line: the time, the PNG and the text screen beside it.
std::optional<std::string> read_picture(const Bench& bench, size_t child, std::istream& in,
                                        Child& c) {
    Picture picture;
    std::string png, screen;
    in >> picture.time >> png >> screen;
    picture.png = bench.folder / png;
    const std::string bytes = read_file(bench.folder / screen);
    // The bytes are copied straight over the structure below, so the size has to match exactly. An
    // absent file reads as zero bytes and ends here too.
    if (bytes.size() != sizeof picture.screen) {
        return "the picture of child " + std::to_string(child) + " has no text screen (" + screen +
               ")";
    }
    std::memcpy(&picture.screen, bytes.data(), sizeof picture.screen);
    c.picture = picture;
    return std::nullopt;
}

// A "service" line: the time one BIOS or DOS function took, and how often.
std::optional<std::string> read_service_time(std::istream& in, const std::string& line, Child& c) {
    std::string name;
    // Read as unsigned and narrowed later: extracting into a uint8_t would take a single character
    // instead of a number. The two codes are in hexadecimal and the rest is decimal, so "21 40 3"
    // means interrupt 21h, function 40h, 3 calls.
    unsigned interrupt = 0;
    unsigned function = 0;
    ServiceTime time;
    in >> name >> std::hex >> interrupt >> function >> std::dec >> time.calls >> time.nested >>
        time.seconds;
    const std::optional<Service> service = service_named(name);
    // One test for the whole chain: after a failed extraction the stream stays failed, so an error
    // in any field shows here.
    if (!in || !service) {
        return "unreadable service time: " + line;
    }
    time.service = *service;
    time.interrupt = static_cast<uint8_t>(interrupt);
    time.function = static_cast<uint8_t>(function);
    c.times.services.push_back(time);
    return std::nullopt;
}

// A line of TIMES.TXT about one child, the rest of it after its word and the
// child's number in `in`.
std::optional<std::string> read_child_line(const Bench& bench, size_t child,
                                           const std::string& word, std::istream& in,
                                           const std::string& line, Child& c) {
    if (word == "entry") {
        in >> c.times.entry;
    } else if (word == "end") {
        // The outcome and the two words are read only to get past them to the number of video
        // calls.
        std::string outcome_word, video_word;
        int outcome = 0;
        in >> c.times.end >> outcome_word >> outcome >> video_word >> c.times.video_calls;
    } else if (word == "snapshot") {
        // The index is read to reach the time and then dropped: the order of the lines gives the
        // order of the snapshots.
        size_t index = 0;
        double time = 0;
        in >> index >> time;
        c.times.snapshots.push_back(time);
    } else if (word == "picture") {
        return read_picture(bench, child, in, c);
    } else if (word == "dos") {
        unsigned interrupt = 0;
        unsigned ax = 0;
        in >> std::hex >> interrupt >> ax;
        // Both values are hexadecimal: "dos 0 21 4C00" adds interrupt 21h with AX = 4C00h to child
        // 0.
        c.dos_calls.push_back({static_cast<uint8_t>(interrupt), static_cast<uint16_t>(ax)});
    } else if (word == "service") {
        return read_service_time(in, line, c);
    } else if (word == "inside") {
        if (!read_inside(in, c.times.inside)) {
            return "unreadable service totals: " + line;
        }
    } else if (word == "mark") {
        size_t index = 0;
        Mark mark;
        // The index comes from the file, so it is checked against the size before it is used.
        // read_times must have sized the vector by then, or every mark would be refused.
        if (!(in >> index >> mark.time >> mark.video_calls) || !read_inside(in, mark.inside) ||
            index >= c.times.marks.size()) {
            return "unreadable mark: " + line;
        }
        c.times.marks[index] = mark;
    } else if (word == "unbalanced") {
        in >> c.times.unbalanced;
    } else if (word == "trace") {
        std::string file;
        if (!(in >> file >> c.times.code_base >> c.times.loader_base >> c.times.loader_end)) {
            return "unreadable trace line: " + line;
        }
        c.times.trace = bench.folder / file;
    }
    return std::nullopt;
}

// The times and DOS calls of TIMES.TXT into the children.
std::optional<std::string> read_times(const Bench& bench, Launch& launch) {
    for (Child& c : launch.children) {
        // One slot for each mark asked for, in the same order; a mark the run never reached keeps
        // its empty slot.
        c.times.marks.assign(bench.marks.size(), std::nullopt);
    }
    for (const std::string& line : lines_of(read_file(bench.folder / TIMES_FILE))) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        size_t child = 0;
        // The "boot" and "hook" lines carry no child number, so they are handled before one is
        // read; otherwise their value would be taken for it.
        if (word == "boot") {
            in >> launch.boot;
            continue;
        }
        if (word == "hook") {
            in >> launch.hook_window;
            continue;
        }
        if (word == "no") {
            return "MAME took no snapshot: " + line;
        }
        // Lines without a number in this place are not about a child and are skipped.
        if (word == "done" || !(in >> child)) {
            continue;
        }
        // A child beyond those with a report has nowhere to put its times. Its lines are skipped,
        // except for a DOS call the loader lacks, which is returned because it explains what went
        // wrong.
        if (child >= launch.children.size()) {
            if (word == "unsupported") {
                return "child " + std::to_string(child) +
                       " made a DOS call the loader lacks: " + line;
            }
            continue;
        }
        if (std::optional<std::string> unreadable =
                read_child_line(bench, child, word, in, line, launch.children[child])) {
            return unreadable;
        }
    }
    return std::nullopt;
}

// The script of a boot run (BOOT_RUN_FILE): the drive, the bad sectors, the
// keys with the text each waits for, and the line that ends it; nothing when
// the plan makes no script.
std::optional<std::string> boot_script(const BootPlan& plan, bool script_drive,
                                       std::string& error) {
    std::string lines = script_drive ? "drive\n" : "";
    // On the other machine MAME's own drive reads the image, and the script has no say in which
    // sectors fail.
    if (!script_drive && !plan.bad_sectors.empty()) {
        error = "bad sectors need the script's drive (epc)";
        return std::nullopt;
    }
    for (const unsigned sector : plan.bad_sectors) {
        lines += "bad " + std::to_string(sector) + "\n";
    }
    for (const BootKey& key : plan.keys) {
        char codes[16];
        // The codes are written in hexadecimal: character 0Dh with scan code 1Ch, waiting for
        // "A>", gives the line "key D 1C A>". The text goes last, so blanks in it do not disturb
        // the fields before it.
        std::snprintf(codes, sizeof codes, "%X %X ", key.character, key.scan);
        // A newline in the text would split the entry into two lines of the script, and an empty
        // text would give the key nothing to wait for.
        if (key.after.empty() || key.after.find('\n') != std::string::npos) {
            error = "a key's text must be one line";
            return std::nullopt;
        }
        lines += "key " + std::string(codes) + key.after + "\n";
    }
    if (plan.end_line.empty() || plan.end_line.find('\n') != std::string::npos ||
        plan.end_count == 0) {
        error = "the end of a boot run is one line, seen at least once";
        return std::nullopt;
    }
    // The count stands before the text: a count of 2 and the line "A>" give "end 2 A>".
    lines += "end " + std::to_string(plan.end_count) + " " + plan.end_line + "\n";
    return lines;
}

// The floppy, the script's drive where it has one, and the script, in the
// run folder; false when any cannot be written there.
bool place_boot_files(const Bench& bench, const BootPlan& plan, bool script_drive,
                      const std::string& script) {
    std::error_code copied;
    fs::copy_file(plan.image, bench.folder / FLOPPY, copied);
    // The second copy is tried only after the first succeeded, as it would otherwise overwrite the
    // first one's error.
    if (!copied && script_drive) {
        fs::copy_file(bench.files.rig / DRIVE, bench.folder / DRIVE, copied);
    }
    if (copied || !write_file(bench.folder / BOOT_RUN_FILE, script)) {
        return false;
    }
    // copy_file takes the mode along on POSIX systems, so the copy of a read-only image would be
    // read-only too. This sets the mode to reading and writing by the owner; a failure here is not
    // reported.
    fs::permissions(bench.folder / FLOPPY, fs::perms::owner_read | fs::perms::owner_write, copied);
    return true;
}

// The boots', the keys' and the disk calls' times of TIMES.TXT.
void read_boot_times(const Bench& bench, BootRun& run) {
    for (const std::string& line : lines_of(read_file(bench.folder / TIMES_FILE))) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "boot" || word == "key") {
            unsigned index = 0;
            double time = 0;
            in >> index >> time;
            (word == "boot" ? run.boots : run.keys).push_back(time);
        } else if (word == "disk") {
            DiskCall call;
            unsigned function = 0;
            unsigned succeeded = 0;
            in >> std::hex >> function >> std::dec >> call.sector >> call.count >> succeeded >>
                call.time;
            call.function = static_cast<uint8_t>(function);
            call.succeeded = succeeded != 0;
            run.disk_calls.push_back(call);
        } else if (word == "bios_disk") {
            // This line has no field for success, so that member keeps its default value.
            DiskCall call;
            unsigned function = 0;
            in >> std::hex >> function >> std::dec >> call.sector >> call.count >> call.time;
            call.function = static_cast<uint8_t>(function);
            run.bios_disk_calls.push_back(call);
        }
    }
}

}  // namespace

std::string driver(Machine machine) {
    return machine == Machine::WithCoprocessor ? "epc" : "ibm5160";
}

// Returns one indented line for each thing that was not found, ready to print; an empty string
// means that all the checks passed.
std::string missing(const Files& files, bool with_dos_disk) {
    std::string found;
    std::error_code error;
    // A path with a folder in it must exist. A bare command name such as "mame" cannot be checked
    // that way, so it only has to be non-empty.
    if (files.mame.has_parent_path() ? !fs::exists(files.mame, error) : files.mame.empty()) {
        found += "  MAME (" + files.mame.string() + "; scripts/setup.sh installs mame)\n";
    }
    if (!fs::exists(files.program, error)) {
        found += "  COPTEST.EXE (" + files.program.string() + ")\n";
    }
    // One ROM file for each of the two machines stands for its whole set.
    std::vector<std::string> rig = {"roms/epc/epcbios1.bin", "roms/ibm5160/62x0890.u18", LOADER,
                                    DRIVE, SCRIPT};
    if (with_dos_disk) {
        rig.push_back(DISK);
    }
    for (const std::string& name : rig) {
        if (!fs::exists(files.rig / name, error)) {
            found += "  " + (files.rig / name).string() +
                     " (made by the build from ../shared/third_party/ and nasm)\n";
        }
    }
    return found;
}

std::string screen_text(const harness::Screen& screen) {
    std::string text;
    for (unsigned row = 0; row < harness::SCREEN_ROWS; ++row) {
        std::string line;
        for (unsigned column = 0; column < harness::SCREEN_COLUMNS; ++column) {
            // Each cell takes two bytes, the character first. With 80 columns, row 1, column 2 is
            // at (80 + 2) * 2 = 164.
            const uint8_t c = screen.cells[(row * harness::SCREEN_COLUMNS + column) * 2];
            line += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : ' ';
        }
        // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line
        // is erased. Callers can therefore compare the end of a line exactly.
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    }
    return text;
}

// The screens the script took (SCREENS.BIN) and their times (TIMES.TXT).
static std::optional<std::string> read_screens(const Bench& bench,
                                               std::vector<harness::Screen>& screens,
                                               std::vector<double>& times) {
    const std::string bytes = read_file(bench.folder / SCREENS_FILE);
    // Takes whole screens only; a shorter rest at the end of the file is left out.
    for (size_t at = 0; at + sizeof(harness::Screen) <= bytes.size();
         at += sizeof(harness::Screen)) {
        harness::Screen screen;
        std::memcpy(&screen, bytes.data() + at, sizeof screen);
        screens.push_back(screen);
    }
    for (const std::string& line : lines_of(read_file(bench.folder / TIMES_FILE))) {
        if (line.starts_with("screen ")) {
            std::istringstream in(line.substr(7));
            size_t index = 0;
            double time = 0;
            in >> index >> time;
            times.push_back(time);
        }
    }
    // Screen i belongs to time i, which holds only when there are as many of each. Refusing an
    // empty list also lets run_dos take the last screen without a test.
    if (screens.empty() || times.size() != screens.size()) {
        return "the script's screens and times do not match" + evidence(bench);
    }
    return std::nullopt;
}

Launch run_scenarios(const Bench& bench, const std::vector<dosbox::Scenario>& scenarios) {
    Launch launch;
    if (std::optional<std::string> error = prepare_folder(bench)) {
        launch.error = *error;
        return launch;
    }
    // The BIOS's own timer rate: the children count their waits in its ticks.
    if (std::optional<std::string> error =
            dosbox::write_run_script(bench.folder / harness::SCRIPT_FILE, scenarios, 0)) {
        launch.error = *error;
        return launch;
    }
    // The optional input files are written only when there is something to put in them, one entry
    // a line. Each has to be in the folder before run_mame, as nothing is handed over later.
    std::string pictured;
    for (const size_t index : bench.pictured) {
        pictured += std::to_string(index) + "\n";
    }
    if (!pictured.empty() && !write_file(bench.folder / PICTURES_FILE, pictured)) {
        launch.error = "cannot write " + (bench.folder / PICTURES_FILE).string();
        return launch;
    }
    std::string marks;
    for (const std::string& mark : bench.marks) {
        // The marks are told apart by their line number alone, so an empty one or one with a
        // newline would shift the index of those after it.
        if (mark.empty() || mark.find('\n') != std::string::npos) {
            launch.error = "a mark must be one line of text: \"" + mark + "\"";
            return launch;
        }
        marks += mark + "\n";
    }
    if (!marks.empty() && !write_file(bench.folder / MARKS_FILE, marks)) {
        launch.error = "cannot write " + (bench.folder / MARKS_FILE).string();
        return launch;
    }
    std::string traced;
    for (const size_t index : bench.traced) {
        traced += std::to_string(index) + "\n";
    }
    if (!traced.empty() && !write_file(bench.folder / TRACED_FILE, traced)) {
        launch.error = "cannot write " + (bench.folder / TRACED_FILE).string();
        return launch;
    }
    // The trace command needs the debugger; "none" keeps it headless and
    // lets the machine run from the start.
    const std::vector<std::string> debugger = {"-debug", "-debugger", "none"};
    // A failure is kept, not returned at once: the reports and times written up to then are still
    // read, and the caller gets those children along with the error.
    std::optional<std::string> error =
        run_mame(bench, traced.empty() ? std::vector<std::string>{} : debugger);
    std::vector<dosbox::Run> runs;
    std::optional<std::string> unread =
        dosbox::read_reports(bench.folder / harness::REPORT_FILE, scenarios.size(), runs);
    // The children are made from the reports before the times are read, because read_times finds
    // them by index.
    for (dosbox::Run& run : runs) {
        launch.children.push_back({std::move(run), {}, {}, {}});
    }
    std::optional<std::string> untimed = read_times(bench, launch);
    if (error || unread || untimed) {
        // The order goes from cause to consequence: a failed MAME run also spoils the reports and
        // the times, so its message wins.
        launch.error = error ? *error : unread ? *unread + evidence(bench) : *untimed;
    }
    return launch;
}

DosRun run_dos(const Bench& bench, const fs::path& drive_b) {
    DosRun run;
    if (std::optional<std::string> error = prepare_folder(bench)) {
        run.error = *error;
        return run;
    }
    std::error_code copied;
    // With no image for drive B the run boots from DOSDISK.IMG; with one it boots from
    // DOSDISKB.IMG and the image is copied as FLOPPY.IMG into the second drive.
    const std::string disk = drive_b.empty() ? DISK : DISK_B;
    fs::copy_file(bench.files.rig / disk, bench.folder / disk, copied);
    if (!copied && !drive_b.empty()) {
        fs::copy_file(drive_b, bench.folder / FLOPPY, copied);
    }
    if (copied ||
        !write_file(bench.folder / DOS_RUN_FILE,
                    std::string(RETURN_CODE_MARKER) + " 0\n" + RETURN_CODE_MARKER + " NOT 0\n")) {
        run.error = "cannot prepare " + bench.folder.string();
        return run;
    }
    std::vector<std::string> drives = {"-flop1", disk};
    if (!drive_b.empty()) {
        drives.insert(drives.end(), {"-flop2", FLOPPY});
    }
    // The list alternates between option and file name, so the files are at 1 and 3. The copies
    // are made writable whatever the mode of their sources.
    for (size_t at = 1; at < drives.size(); at += 2) {
        fs::permissions(bench.folder / drives[at], fs::perms::owner_read | fs::perms::owner_write,
                        copied);
    }
    if (std::optional<std::string> error = run_mame(bench, drives)) {
        run.error = *error;
        return run;
    }
    if (std::optional<std::string> error = read_screens(bench, run.screens, run.times)) {
        run.error = *error;
        return run;
    }
    for (const std::string& line : lines_of(screen_text(run.screens.back()))) {
        if (line.starts_with(RETURN_CODE_MARKER)) {
            // sizeof counts the closing zero byte, hence the - 1: the marker has 19 characters and
            // the rest of its line starts at 19, with the blank.
            const std::string rest = line.substr(sizeof RETURN_CODE_MARKER - 1);
            if (rest == " 0") {
                run.return_code = 0;
            } else if (rest == " NOT 0") {
                // The screen tells only zero from non-zero, so 1 stands for every other code. The
                // loop does not stop at a match: the lowest such line on the screen decides.
                run.return_code = 1;
            }
        }
    }
    if (!run.return_code) {
        run.error = "no return code on DOS's last screen" + evidence(bench);
    }
    return run;
}

BootRun run_boot(const Bench& bench, const BootPlan& plan) {
    BootRun run;
    if (std::optional<std::string> error = prepare_folder(bench)) {
        run.error = *error;
        return run;
    }
    const bool script_drive = bench.machine == Machine::WithCoprocessor;
    // Made before any file is copied, so a plan that cannot be run ends here; boot_script has put
    // the reason into run.error.
    const std::optional<std::string> script = boot_script(plan, script_drive, run.error);
    if (!script) {
        return run;
    }
    if (!place_boot_files(bench, plan, script_drive, *script)) {
        run.error = "cannot prepare " + bench.folder.string();
        return run;
    }
    // Where the script plays the drive itself, MAME gets no floppy option; otherwise its own first
    // drive takes the image.
    const std::vector<std::string> drive =
        script_drive ? std::vector<std::string>{} : std::vector<std::string>{"-flop1", FLOPPY};
    if (std::optional<std::string> error = run_mame(bench, drive)) {
        run.error = *error;
        return run;
    }
    if (!script_finished(bench)) {
        run.error = "the boot run never showed \"" + plan.end_line + "\"" + evidence(bench);
        return run;
    }
    if (std::optional<std::string> error = read_screens(bench, run.screens, run.times)) {
        run.error = *error;
        return run;
    }
    // Only reached with a complete record and matching screens, so the times read here belong to a
    // whole run.
    read_boot_times(bench, run);
    return run;
}

}  // namespace mame
