#include "host/output_paths.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace host {

namespace {

namespace fs = std::filesystem;

struct Named {
    const char* option;
    std::string path;
    bool folder = false;  // --screenshot-dir
    bool input = false;   // --font: read, never written
};

// The path with every folder that exists resolved, as the file system will
// take it.
// A symbolic link that leads nowhere yet is followed too: the file it names
// is the one meant.
fs::path resolved(const std::string& path) {
    std::error_code code;
    fs::path absolute = fs::absolute(path, code);
    if (code) {
        return fs::path(path).lexically_normal();
    }
    for (unsigned links = 0; links < 40 && fs::is_symlink(fs::symlink_status(absolute, code));
         ++links) {
        const fs::path target = fs::read_symlink(absolute, code);
        if (code) {
            break;
        }
        absolute = target.is_absolute() ? target : absolute.parent_path() / target;
    }
    fs::path canonical = fs::weakly_canonical(absolute, code);
    return code ? absolute.lexically_normal() : canonical;
}

bool same_file(const Named& a, const Named& b) {
    if (resolved(a.path) == resolved(b.path)) {
        return true;
    }
    std::error_code code;
    return fs::equivalent(a.path, b.path, code) && !code;  // hard links too
}

// A folder the program can create files in, or the reason why not.
std::string writable_folder(const fs::path& folder) {
    std::error_code code;
    const fs::file_status status = fs::status(folder, code);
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
    return writable_folder(path.has_parent_path() ? path.parent_path() : fs::path("."));
}

}  // namespace

bool check_output_paths(const Options& options, std::string& error) {
    std::vector<Named> named;
    auto add = [&named](const char* option, const std::string& path, bool folder, bool input) {
        if (!path.empty()) {
            named.push_back(Named{option, path, folder, input});
        }
    };
    add("--report", options.report, false, false);
    add("--screenshot", options.screenshot, false, false);
    add("--speaker-wav", options.speaker_wav, false, false);
    add("--screenshot-dir", options.screenshot_dir, true, false);
    // The font matters only when a screenshot is drawn, but replacing it
    // with a picture is never meant.
    add("--font", options.font, false, true);

    for (std::size_t i = 0; i < named.size(); ++i) {
        for (std::size_t j = i + 1; j < named.size(); ++j) {
            if (same_file(named[i], named[j])) {
                error = std::string(named[i].option) + " " + named[i].path + " and " +
                        named[j].option + " " + named[j].path + " name the same file";
                return false;
            }
        }
    }
    for (const Named& out : named) {
        if (out.input) {
            continue;
        }
        const std::string why = check_one(out);
        if (!why.empty()) {
            error = std::string(out.option) + " " + out.path + ": " + why;
            return false;
        }
    }
    return true;
}

}  // namespace host
