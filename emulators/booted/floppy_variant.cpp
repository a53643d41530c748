/*
 * Copies a floppy image and edits the copy with mtools, leaving the source image as it was. Each
 * edit is one mtools process, whose log lands beside the copy. The first step reported as failed
 * ends the work with its message, so a copy may be left half changed; an empty optional means
 * success.
 */
#include "emulators/booted/floppy_variant.h"

#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "emulators/process/headless_process.h"

namespace booted {

namespace {

namespace fs = std::filesystem;

// One mtools command on the copy; what it said when it failed.
std::optional<std::string> mtools(const fs::path& folder, const std::string& tool,
                                  std::vector<std::string> arguments, const fs::path& copy) {
    emulators::HeadlessLaunch launch;
    // With no folder given, the bare tool name is launched. -i names the image that the :: paths
    // refer to.
    launch.arguments = {(folder.empty() ? fs::path(tool) : folder / tool).string(), "-i",
                        copy.string()};
    launch.arguments.insert(launch.arguments.end(), arguments.begin(), arguments.end());
    launch.folder = copy.parent_path();
    launch.log = copy.parent_path() / (tool + ".log");
    launch.wall_limit = std::chrono::seconds(20);
    // mtools reads the user's settings from HOME, here the run's folder.
    const emulators::ProcessEnd end = emulators::run_headless(launch);
    if (const std::optional<std::string> why =
            emulators::why_it_did_not_end(end, tool, launch.wall_limit)) {
        return why;
    }
    // A tool killed by a signal has no exit code, so WIFEXITED must hold before the code is read.
    if (WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) {
        return std::nullopt;
    }
    std::ifstream log(launch.log);
    const std::string said((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    return tool + " " + emulators::how_it_ended(end.status) + (said.empty() ? "" : ": " + said);
}

}  // namespace

std::optional<std::string> write_floppy_variant(const fs::path& image, const fs::path& copy,
                                                const FloppyChanges& changes,
                                                const fs::path& mtools_folder) {
    std::error_code code;
    fs::copy_file(image, copy, fs::copy_options::overwrite_existing, code);
    if (code) {
        return "cannot copy " + image.string() + " to " + copy.string() + ": " + code.message();
    }
    // The copy takes on the image's permissions, and a read-only one could not be edited.
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write, code);
    if (changes.tail) {
        const fs::path tail = copy.parent_path() / "TAIL.TXT";
        // The temporary stream closes at the end of this statement, so mcopy finds the whole text.
        std::ofstream(tail, std::ios::binary) << *changes.tail << "\r\n";
        if (auto failed =
                mtools(mtools_folder, "mcopy", {"-o", tail.string(), "::TAIL.TXT"}, copy)) {
            return failed;
        }
    }
    // Removal wins: with without_program set, changes.program is ignored.
    if (changes.without_program) {
        if (auto failed = mtools(mtools_folder, "mdel", {"::COPTEST.EXE"}, copy)) {
            return failed;
        }
    } else if (changes.program) {
        if (auto failed = mtools(mtools_folder, "mcopy",
                                 {"-o", changes.program->string(), "::COPTEST.EXE"}, copy)) {
            return failed;
        }
    }
    return std::nullopt;
}

}  // namespace booted
