#include "host/outputs/output_paths.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/file_identity.h"
#include "base/output_file.h"
#include "host/outputs/run_outputs.h"
#include "host/outputs/screenshot.h"

namespace host {

namespace {

namespace fs = std::filesystem;

struct Named {
    const char* option;
    std::string path;
    bool folder = false;  // --screenshot-dir
    bool input = false;   // --font: read, never written
    bool binary = false;  // not for a terminal
};

// The path with every folder that exists resolved, as the file system will
// take it.
// A symbolic link that leads nowhere yet is followed too: the file it names
// is the one meant.
fs::path resolved(const std::string& path) {
    std::error_code code;
    const fs::path absolute = fs::absolute(followed_links(path), code);
    if (code) {
        return fs::path(path).lexically_normal();
    }
    fs::path canonical = fs::weakly_canonical(absolute, code);
    return code ? absolute.lexically_normal() : canonical;
}

// By device and inode: a symbolic or hard link, a bind mount or another
// spelling of the same name is the same file.
bool same_file(const Named& a, const Named& b) {
    if (resolved(a.path) == resolved(b.path)) {
        return true;
    }
    const std::optional<FileIdentity> first = identity_of(a.path), second = identity_of(b.path);
    return first && second && *first == *second;
}

// A folder the program can create files in, or the reason why not.
std::string writable_folder(const fs::path& folder) {
    std::error_code code;
    const fs::file_status status = fs::status(folder, code);
    if (code && code != std::errc::no_such_file_or_directory &&
        code != std::errc::not_a_directory) {
        return "the folder " + folder.string() + ": " + code.message();  // too long, a loop
    }
    if (!fs::exists(status)) {
        return "the folder " + folder.string() + " does not exist";
    }
    if (!fs::is_directory(status)) {
        return folder.string() + " is not a folder";
    }
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        return "the folder " + folder.string() + ": " + std::strerror(errno);
    }
    return "";
}

std::string check_one(const Named& out) {
    std::error_code code;
    const fs::path path(out.path);
    const fs::file_status status = fs::status(path, code);
    if (out.folder) {
        if (fs::exists(status)) {
            if (!fs::is_directory(status)) {
                return "is not a folder";
            }
            return writable_folder(path);
        }
        // Created when the first picture is written: the nearest folder that
        // exists must take it.
        fs::path parent = resolved(out.path).parent_path();
        while (!parent.empty() && !fs::exists(parent, code) && parent != parent.root_path()) {
            parent = parent.parent_path();
        }
        return writable_folder(parent.empty() ? fs::path(".") : parent);
    }
    if (fs::is_directory(status) || (!out.path.empty() && out.path.back() == '/')) {
        return "is a folder, not a file";
    }
    // What is written is what the links lead to: a device or a FIFO directly,
    // a file (or nothing yet) through a temporary file beside it.
    const std::string target = followed_links(out.path);
    struct stat found = {};
    if (::stat(target.c_str(), &found) == 0 &&
        (!S_ISREG(found.st_mode) || is_descriptor_link(target))) {
        if (!S_ISCHR(found.st_mode) && !S_ISFIFO(found.st_mode) && !S_ISREG(found.st_mode)) {
            return "is neither a file, a character device nor a FIFO";
        }
        return access(target.c_str(), W_OK) == 0 ? "" : std::strerror(errno);
    }
    const fs::path target_path(target);
    const fs::path folder = target_path.has_parent_path() ? target_path.parent_path() : ".";
    const std::string why = writable_folder(folder);
    if (!why.empty()) {
        return why;
    }
    // In a sticky folder (/tmp) only the owner of a file, or of the folder,
    // may replace it: the rename at the end would fail after the whole run.
    struct stat in = {}, existing = {};
    if (::stat(folder.c_str(), &in) == 0 && (in.st_mode & S_ISVTX) != 0 &&
        ::lstat(target.c_str(), &existing) == 0 && geteuid() != 0 && existing.st_uid != geteuid() &&
        in.st_uid != geteuid()) {
        return "belongs to another user (uid " + std::to_string(existing.st_uid) +
               ") in a sticky folder, where only its owner may replace it";
    }
    long name_max = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (name_max <= 0) {
        name_max = NAME_MAX;
    }
    // The temporary file is "." + name + ".XXXXXX".
    const std::size_t length = target_path.filename().string().size();
    if (length + 8 > static_cast<std::size_t>(name_max)) {
        return "the name is " + std::to_string(length) +
               " bytes long; with its temporary file's 8 more it passes the folder's limit of " +
               std::to_string(name_max);
    }
    return "";
}

// The font is read before the run, so it must be a file that reads without
// waiting (a FIFO would wait for a writer for ever).
std::string check_font(const std::string& path) {
    struct stat found = {};
    if (::stat(path.c_str(), &found) != 0) {
        return std::strerror(errno);
    }
    if (S_ISDIR(found.st_mode)) {
        return "is a folder, not a file";
    }
    if (!S_ISREG(found.st_mode)) {
        return "is not a regular file";
    }
    return access(path.c_str(), R_OK) == 0 ? "" : std::strerror(errno);
}

// A name of the form the pictures of --screenshot-dir take, whatever their
// numbers: every run of digits counts as one.
std::string name_shape(const std::string& name) {
    std::string shape;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const bool digit = name[i] >= '0' && name[i] <= '9';
        if (!digit) {
            shape += name[i];
        } else if (i == 0 || name[i - 1] < '0' || name[i - 1] > '9') {
            shape += '#';
        }
    }
    return shape;
}

bool screenshot_could_take(const Named& folder, const Named& file) {
    const fs::path file_path = resolved(file.path);
    if (name_shape(file_path.filename().string()) != name_shape(screenshot_file_name(1, 0))) {
        return false;
    }
    if (file_path.parent_path() == resolved(folder.path)) {
        return true;
    }
    // The same folder by another way (a bind mount, a link to it).
    const std::optional<FileIdentity> in = identity_of(file_path.parent_path().string()),
                                      pictures = identity_of(folder.path);
    return in && pictures && *in == *pictures;
}

// Every output and input file the options name, in the order they are checked.
std::vector<Named> named_files(const Options& options) {
    std::vector<Named> named;
    auto add = [&named](const char* option, const std::string& path, bool folder, bool input,
                        bool binary) {
        if (!path.empty()) {
            named.push_back(Named{option, path, folder, input, binary});
        }
    };
    add("--report", options.report, false, false, false);
    add("--screenshot", options.screenshot, false, false, true);
    add("--speaker-wav", options.speaker_wav, false, false, true);
    add("--screenshot-dir", options.screenshot_dir, true, false, false);
    // The font matters only when a screenshot is drawn, but replacing it
    // with a picture is never meant, and a name given is always checked.
    add("--font", options.font, false, true, false);
    return named;
}

// At most one output on standard output ("-"), a file, and not beside the
// printed screens or a binary one on a terminal. Each check below returns
// why the outputs cannot be written, or "".
std::string check_standard_output(const std::vector<Named>& named, const Options& options,
                                  bool standard_output_is_terminal) {
    const Named* on_standard_output = nullptr;
    for (const Named& out : named) {
        if (out.input || !is_standard_output_name(out.path)) {
            continue;
        }
        if (out.folder) {
            return std::string(out.option) + " " + out.path +
                   ": standard output cannot hold a folder";
        }
        if (on_standard_output != nullptr) {
            return std::string(on_standard_output->option) + " " + on_standard_output->path +
                   " and " + out.option + " " + out.path +
                   " both want standard output; give one of them a file";
        }
        if (options.screens) {
            return std::string(out.option) + " " + out.path +
                   ": --screens prints on standard output already";
        }
        if (out.binary && standard_output_is_terminal) {
            return std::string(out.option) + " " + out.path + ": standard output is a terminal";
        }
        on_standard_output = &out;
    }
    return "";
}

std::string check_standard_output_by_other_names(const std::vector<Named>& named) {
    for (const Named& out : named) {
        if (!out.input && !out.folder && is_standard_output_by_another_name(out.path)) {
            return std::string(out.option) + " " + out.path +
                   " is standard output by another name: what the run prints there and this "
                   "output would overwrite each other; give it a file of its own";
        }
    }
    return "";
}

// No two names for one file, and no file a screenshot of --screenshot-dir
// could replace.
std::string check_pairs(const std::vector<Named>& named) {
    for (std::size_t i = 0; i < named.size(); ++i) {
        for (std::size_t j = i + 1; j < named.size(); ++j) {
            if (is_standard_output_name(named[i].path) || is_standard_output_name(named[j].path)) {
                continue;
            }
            if (same_file(named[i], named[j])) {
                return std::string(named[i].option) + " " + named[i].path + " and " +
                       named[j].option + " " + named[j].path + " name the same file";
            }
            const Named* folder = named[i].folder   ? &named[i]
                                  : named[j].folder ? &named[j]
                                                    : nullptr;
            const Named* file = folder == &named[i] ? &named[j] : &named[i];
            if (folder != nullptr && !file->folder && screenshot_could_take(*folder, *file)) {
                return std::string(file->option) + " " + file->path +
                       " has the form of a picture's name in --screenshot-dir " + folder->path +
                       ", which a screenshot could replace";
            }
        }
    }
    return "";
}

// Each file on its own: the font readable, each output writable.
std::string check_each(const std::vector<Named>& named) {
    for (const Named& out : named) {
        if (!out.input && is_standard_output_name(out.path)) {
            continue;
        }
        const std::string why = out.input ? check_font(out.path) : check_one(out);
        if (!why.empty()) {
            return std::string(out.option) + " " + out.path + ": " + why;
        }
    }
    return "";
}

}  // namespace

bool check_output_paths(const Options& options, bool standard_output_is_terminal,
                        std::string& error) {
    const std::vector<Named> named = named_files(options);
    std::string why = check_standard_output(named, options, standard_output_is_terminal);
    if (why.empty()) {
        why = check_standard_output_by_other_names(named);
    }
    if (why.empty()) {
        why = check_pairs(named);
    }
    if (why.empty()) {
        why = check_each(named);
    }
    if (!why.empty()) {
        error = why;
        return false;
    }
    return true;
}

bool writes_standard_output(const Options& options) {
    return is_standard_output_name(options.report) || is_standard_output_name(options.screenshot) ||
           is_standard_output_name(options.speaker_wav);
}

}  // namespace host
