// A copy of the floppy image coptest.img with the changes of one run: the
// command tail in its TAIL.TXT (the line a user would type after COPTEST),
// another COPTEST.EXE, or none, written with mtools as a user would.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace booted {

struct FloppyChanges {
    std::optional<std::string> tail;               // TAIL.TXT's line
    std::optional<std::filesystem::path> program;  // copied as COPTEST.EXE
    bool without_program = false;                  // COPTEST.EXE deleted
};

// Writes the copy; the error, with what mtools said, when it cannot.
std::optional<std::string> write_floppy_variant(const std::filesystem::path& image,
                                                const std::filesystem::path& copy,
                                                const FloppyChanges& changes,
                                                const std::filesystem::path& mtools_folder = {});

}  // namespace booted
