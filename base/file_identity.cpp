/*
 * Brings a name to one normal form, then looks up device and inode at the nearest ancestor that
 * stat accepts. Names still to be made can so be compared by that folder and the remainder below
 * it.
 */
#include "base/file_identity.h"

#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>

#include "base/output_file.h"

namespace host {

namespace fs = std::filesystem;

std::string normal_name(const std::string& path) {
    std::error_code code;
    // The error_code overloads do not throw for file system errors; each failure falls back to a
    // form worked out from the text.
    fs::path absolute = fs::absolute(followed_links(path), code);
    if (code) {
        absolute = fs::path(path);
    }
    fs::path canonical = fs::weakly_canonical(absolute, code);
    if (code) {
        canonical = absolute.lexically_normal();
    }
    std::string name = canonical.lexically_normal().string();
    while (name.size() > 1 && name.back() == '/') {
        name.pop_back();
    }
    return name;
}

std::optional<FileIdentity> identity_of(const std::string& path) {
    fs::path at(normal_name(path));
    std::string below;
    struct stat found = {};
    while (::stat(at.c_str(), &found) != 0) {
        // The parent of "/" is "/" itself, so without this stop the climb would never end.
        if (!at.has_relative_path()) {
            return std::nullopt;
        }
        // With only "/a" there, "/a/b/c" gives "c", then "b/c".
        below = below.empty() ? at.filename().string() : at.filename().string() + "/" + below;
        at = at.parent_path();
    }
    return FileIdentity{found.st_dev, found.st_ino, below};
}

bool is_standard_output_by_another_name(const std::string& path) {
    if (is_standard_output_name(path)) {
        return false;
    }
    struct stat out = {}, named = {};
    if (fstat(STDOUT_FILENO, &out) != 0 || !(S_ISREG(out.st_mode) || S_ISFIFO(out.st_mode))) {
        return false;
    }
    return ::stat(followed_links(path).c_str(), &named) == 0 && named.st_dev == out.st_dev &&
           named.st_ino == out.st_ino;
}

}  // namespace host
