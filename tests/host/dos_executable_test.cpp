// MZ headers that DOS cannot load, each named before an emulator starts.
#include "host/runs/dos_executable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// A header of 32 bytes before a program of `program` bytes, with `set`
// applied to its fields (word offsets as in the header).
struct Header {
    // Fields the constructor leaves alone stay 0: no relocations, no extra memory, entry point at
    // the program's start.
    std::string bytes = std::string(32, '\0');
    Header(std::uint16_t program) {
        bytes[0] = 'M';
        bytes[1] = 'Z';
        const std::uint32_t image = 32u + program;
        // Bytes in the last page, then pages rounded up: a program of 1000 bytes makes an image of
        // 1032, so 8 and 3, as 2 * 512 + 8 = 1032. An exact multiple of 512 stores 0 here, which
        // in MZ means a full last page.
        word(2, static_cast<std::uint16_t>(image % 512));
        word(4, static_cast<std::uint16_t>((image + 511) / 512));
        word(8, 2);  // 2 paragraphs of header
        // The relocation table starts at byte 28, which leaves room for one 4-byte entry in the
        // 32-byte header.
        word(24, 28);
    }
    // Stores the low byte first, as MZ does, and returns the header so that a case can chain
    // changes. The offset is not checked: 30 is the highest that fits.
    Header& word(std::size_t offset, std::uint16_t value) {
        bytes[offset] = static_cast<char>(value & 0xFF);
        bytes[offset + 1] = static_cast<char>(value >> 8);
        return *this;
    }
};

TEST(DosExecutable, AHeaderThatDoesNotFitItsFileIsNamed) {
    const std::uint64_t file = 32 + 1000;
    struct Case {
        const char* name;
        std::string header;
        // Given apart from the header, so no case has to build the program's bytes.
        std::uint64_t size;
        std::string problem;  // empty: loads
    };
    // Memory and segment fields count 16-byte paragraphs: 0xA000 at offset 10 is 655360 bytes,
    // 656360 with the program's 1000; 0x40 at offset 22 puts the entry at 1024.
    const Case cases[] = {
        {"a program that loads", Header(1000).bytes, file, ""},
        {"relocations inside the header", Header(1000).word(6, 1).bytes, file, ""},
        {"no MZ", "ZZ" + Header(1000).bytes.substr(2), file, "no MZ header"},
        {"cut short", Header(1000).bytes.substr(0, 20), 20,
         "its MZ header is cut short (20 bytes, 28 at least)"},
        {"65,535 relocations in 100 bytes", Header(68).word(6, 0xFFFF).bytes, 100,
         "its relocation table (65535 entries at offset 28) lies outside its header of 32 bytes"},
        {"a relocation table past the header", Header(1000).word(6, 2).bytes, file,
         "its relocation table (2 entries at offset 28) lies outside its header of 32 bytes"},
        {"0xFFFF header paragraphs", Header(68).word(8, 0xFFFF).bytes, 100,
         "its header gives itself 1048560 bytes, which is more than the image of 100 bytes"},
        {"a header smaller than its fields", Header(1000).word(8, 1).bytes, file,
         "its header gives itself 16 bytes, which is less than its own fields"},
        {"an image longer than the file", Header(1000).bytes, 600,
         "its header gives an image of 1032 bytes, but the file holds 600 bytes"},
        {"no pages", Header(1000).word(4, 0).word(2, 0).bytes, file,
         "its header gives an image of no pages"},
        {"a last page past 512", Header(1000).word(2, 513).bytes, file,
         "its header gives 513 bytes in its last page, of 512"},
        {"more memory than a PC has", Header(1000).word(10, 0xA000).bytes, file,
         "it needs 656360 bytes (its program and the memory its header asks for), more than a "
         "PC's 640 KiB"},
        {"an entry point past the program", Header(1000).word(22, 0x40).bytes, file,
         "its entry point (offset 1024) lies outside its program of 1000 bytes"},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> problem = host::dos_executable_problem(c.header, c.size);
        // No problem compares as the empty string; any other message must match in full, numbers
        // included.
        EXPECT_EQ(problem.value_or(""), c.problem) << c.name;
    }
}

}  // namespace
