// What an output's name is on the file system, however it is written: two
// names are one file when they lead to the same device and inode, be it by a
// symbolic link, a hard link, a bind mount, "a/../b", "shots/" or
// "./shots/.". A name still to be made is known by the nearest folder on its
// way that exists and the names below it.
#pragma once

#include <sys/types.h>
#include <optional>
#include <string>

namespace host {

// The absolute name `path` leads to, every symbolic link on the way
// followed, "." and ".." taken out and no slash at its end ("/" stays "/").
std::string normal_name(const std::string& path);

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string below;  // the names under it still to be made, "" when it exists
    bool operator==(const FileIdentity&) const = default;
};

// Nothing when not even a folder on its way can be looked at.
std::optional<FileIdentity> identity_of(const std::string& path);

// Whether `path` names the file the program's standard output is, by
// another name than "-" or a descriptor's (a file or a FIFO the shell
// opened with `>`): what went there would be written twice over.
bool is_standard_output_by_another_name(const std::string& path);

}  // namespace host
