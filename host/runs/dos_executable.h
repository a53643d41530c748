// Whether a file is an MS-DOS executable that DOS can load: its MZ header
// checked against the file it is in (the image it gives is there, the header
// and its relocation table lie inside it, the entry point inside the image)
// and against the 640 KiB of a PC, before any emulator is started with it.
// A crafted header (65,535 relocations in a file of 100 bytes) would
// otherwise keep an emulator busy until its wall limit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace host {

// What is wrong with the executable whose first bytes are `header` (28 at
// most are looked at) and which is `file_size` bytes long, in words that
// follow the file's name ("its header gives ..."); nothing when DOS can load
// it.
std::optional<std::string> dos_executable_problem(const std::string& header,
                                                  std::uint64_t file_size);

// The same for the file `path`, read here; "no MZ header" and the system's
// reason when it cannot be read are problems too.
std::optional<std::string> dos_executable_file_problem(const std::string& path);

}  // namespace host
