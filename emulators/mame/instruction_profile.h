// Where the instructions of a traced run went: each line of MAME's trace
// (one instruction, its linear address first) is given to a function of the
// program by the link map, to the ROM BIOS (F000h), to the rig's loader, or to
// the rest of memory.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace mame {

// One function of the program's code segment, as the link map places it.
struct CodeFunction {
    uint32_t offset = 0;  // in the code segment
    uint32_t size = 0;
    std::string name;  // demangled, without its parameters
};

// The code sections of a GNU ld map of the MZ image (src/pc/real/dos_exe.ld:
// every function in a .text.NAME section of its own), in address order;
// empty sections left out.
std::vector<CodeFunction> code_functions(const std::string& map_text);

struct ProfileRow {
    std::string where;
    uint64_t instructions = 0;
};

struct Profile {
    std::vector<ProfileRow> rows;  // the program's functions and the BIOS, most first
    uint64_t total = 0;
    uint64_t program = 0;     // inside the program's code segment
    uint64_t bios = 0;        // F0000h and above
    uint64_t loader = 0;      // the rig's loader, which stands in for DOS
    uint64_t other = 0;       // anywhere else
    uint64_t unreadable = 0;  // lines without an address
};

constexpr const char* ROM_BIOS = "ROM BIOS (F000h)";

// Counts the trace's instructions. The program's code segment starts at the
// linear address code_base; the loader occupies [loader_base, loader_end).
Profile instruction_profile(std::istream& trace, const std::vector<CodeFunction>& functions,
                            uint32_t code_base, uint32_t loader_base, uint32_t loader_end);

}  // namespace mame
