// The system's pure functions inside DOS against the same functions on Linux.
//
// PURETEST.EXE runs them as 16-bit code of the DOS build and writes one line
// per result: once in DOSBox, and with many more inputs on an emulated
// processor in this test itself (Unicorn, which has an x87 of full precision).
// This program makes the same lines on the simulated PC (with the software
// coprocessor, and the host's own where it has one) and the lists must not
// differ in a single line.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "emulators/dosbox/dosbox_runner.h"
#include "pc/pc.h"
#include "sim/machine.h"
#include "tests/dos_side/pure_records.h"
#include "tests/dos_side/unicorn_dos.h"
#include "tests/support/claimed_folder.h"

namespace {

std::vector<std::string>* collected = nullptr;

std::vector<std::string> linux_records(const std::string& fpu, uint16_t rounds = 1) {
    std::vector<std::string> lines;
    collected = &lines;
    sim::MachineConfig config;
    config.fpu = fpu;
    sim::Machine machine(config);
    pc::x87::fninit();
    write_pure_records(rounds);
    collected = nullptr;
    return lines;
}

std::vector<std::string> coprocessors() {
    std::vector<std::string> names = {"soft"};
    for (const sim::FpuModelInfo& model : sim::fpu_models()) {
        if (model.name == "native") {
            names.push_back("native");
        }
    }
    return names;
}

size_t count_kind(const std::vector<std::string>& lines, char kind) {
    return static_cast<size_t>(std::count_if(
        lines.begin(), lines.end(), [kind](const auto& l) { return !l.empty() && l[0] == kind; }));
}

bool holds(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The first few differing lines, and how many differ in all.
std::string differences(const std::vector<std::string>& dos,
                        const std::vector<std::string>& on_linux, size_t& count) {
    std::ostringstream out;
    count = 0;
    const size_t common = std::min(dos.size(), on_linux.size());
    for (size_t i = 0; i < common; ++i) {
        if (dos[i] != on_linux[i]) {
            if (++count <= 20) {
                out << "line " << i + 1 << "\n  DOS:   " << dos[i] << "\n  Linux: " << on_linux[i]
                    << "\n";
            }
        }
    }
    if (dos.size() != on_linux.size()) {
        count += std::max(dos.size(), on_linux.size()) - common;
        out << "DOS has " << dos.size() << " lines, Linux " << on_linux.size() << "\n";
    }
    return out.str();
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

void record_line(const char* text, uint16_t length) {
    collected->emplace_back(text, length);
}

// The reference side holds what the functions are known to give, every kind
// of record in its number, and the same lines on every coprocessor model.
TEST(DosSideRecords, LinuxSideIsSound) {
    const std::vector<std::string> soft = linux_records("soft");
    ASSERT_FALSE(soft.empty());
    EXPECT_EQ(soft.back(), "END " + std::to_string(soft.size() - 1));
    EXPECT_EQ(count_kind(soft, 'M'), 18u * 18u + 400u);
    EXPECT_EQ(count_kind(soft, 'D'), 18u * 17u + 400u);
    EXPECT_EQ(count_kind(soft, 'C'), 18u * 18u + 400u);
    EXPECT_EQ(count_kind(soft, 'A'), 18u * 18u + 400u);
    EXPECT_EQ(count_kind(soft, 'Y'), 48u + 120u);
    EXPECT_EQ(count_kind(soft, 'R'), 49u + 200u + 400u);
    EXPECT_EQ(count_kind(soft, 'O'), 2u * 11u + 240u);
    EXPECT_GT(count_kind(soft, 'T'), 2u * count_kind(soft, 'O'));
    EXPECT_EQ(count_kind(soft, 'N'), 10u + 1u + 40u + 1u + 150u);
    for (const char* known : {
             "M FFFF FFFF 0001",
             "M 8000 0002 0000",
             "M 00FF 0101 FFFF",
             "D FFFF 0001 FFFF",
             "D 0001 FFFF 0000",
             "D FFFF 8000 0001",
             "D 7FFF 8000 0000",
             "C 0000 0001 0 110001 110001 110001 110001 110001 110001",
             "C FFFF 0001 1 001101 110001 001101 110001 110001 110001",
             "A 0000 0001 000A 000A0000 0000000A 000A0001 FFF60001 0 0000 0000 0000 0000 0000 0000",
             "A 8001 000A 8001 0010000A 0005000A 0002800B FFFF8009 0 0002 4000 C000 0009 F334 FFF9",
             "A FFFF 0002 0101 0204FFFE 00000202 01010001 FEFD0003 1 FFFE 7FFF FFFF 0001 0000 FFFF",
             "R 3F800000 0000000001.0 0",
             "R 3F000000 0.5000000000 0",
             "R 7F800000 9999999999.0 0",
             "R 4E6E6B28 1000000000.0 0",
             "R 7F7FFFFF 9999999999.0 0",
             "R BF800000 0.0000000000 0",
             // The first tail is empty: the program's stand-in name, then nothing.
             "T 0000 0 00 01 20 00 50 1 08 46494C454E414D45",
             "T 0000 0 01 01 00 00 50 1 00 ",
             // From the tail itself, the first word is taken for the program's name.
             "O 0004 0 01 00 03",  // " SA"
             "O 0005 2 00 00 03",
             "O 0006 0 01 01 0C",  // " sa fakefail"
             "O 0007 2 00 01 0C",
             "O 0011 2 01 00 0E",  // " FAKEFAIL x SA"
             "O 0012 0 00 00 0B",  // " safakefail"
             "O 0014 0 01 01 0C",  // " Sa FaKeFaIl"
             "N table 0           VELTRA          ",
             "N 00000000000000000000        UNKNOWN TYPE       ",
             "N 00000000000000010000        ZEFRAN (286)       ",
             "N 00000000000000000100        MOLTRIX (386)      ",
             // The unknown row's own flag is not consulted.
             "N 00000000000000000001        UNKNOWN TYPE       ",
             "N 00000000000000020000        UNKNOWN TYPE       ",
         }) {
        EXPECT_TRUE(holds(soft, known)) << known;
    }
    for (const std::string& fpu : coprocessors()) {
        size_t count = 0;
        const std::string shown = differences(linux_records(fpu), soft, count);
        EXPECT_EQ(count, 0u) << fpu << " against soft:\n" << shown;
    }
}

TEST(DosSideRecords, DosBoxGivesTheLinuxRecords) {
    dosbox::Bench bench;
    bench.dosbox = DOSBOX_PROGRAM;
    bench.folder = DOSBOX_RUN_FOLDER;
    const test_support::ClaimedFolder claimed(bench.folder);
    // Nothing here depends on the timer: let DOSBox run as fast as it can.
    bench.cycles = 500000;
    std::error_code error;
    std::filesystem::remove_all(bench.folder, error);
    std::filesystem::create_directories(bench.folder);
    std::filesystem::copy_file(PURETEST_EXE_PATH, bench.folder / "PURETEST.EXE");

    const std::optional<std::string> failure = dosbox::run_command(bench, "PURETEST.EXE");
    ASSERT_FALSE(failure) << *failure;
    ASSERT_TRUE(std::filesystem::exists(bench.folder / "PURETEST.TXT"))
        << "PURETEST.EXE wrote no PURETEST.TXT";
    const std::vector<std::string> dos = split_lines(read_file(bench.folder / "PURETEST.TXT"));

    for (const std::string& fpu : coprocessors()) {
        const std::vector<std::string> on_linux = linux_records(fpu);
        size_t count = 0;
        const std::string shown = differences(dos, on_linux, count);
        EXPECT_EQ(count, 0u) << "DOSBox against Linux with the " << fpu << " coprocessor:\n"
                             << shown;
        std::cout << dos.size() << " records of DOSBox compared with Linux (" << fpu
                  << " coprocessor): " << count << " differ\n";
    }
}

// Six rounds of generated inputs, some 18,000 records, thousands for each function.
TEST(DosSideRecords, EmulatedProcessorGivesTheLinuxRecords) {
    constexpr uint16_t ROUNDS = 6;
    const std::string image = read_file(PURETEST_EXE_PATH);
    ASSERT_FALSE(image.empty()) << PURETEST_EXE_PATH;
    const unicorn_dos::Result result = unicorn_dos::run(image, " " + std::to_string(ROUNDS));
    ASSERT_EQ(result.error, "");
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.return_code, 0);
    EXPECT_EQ(result.file_name, "PURETEST.TXT");
    const std::vector<std::string> dos = split_lines(result.file);

    const std::vector<std::string> on_linux = linux_records("soft", ROUNDS);
    size_t count = 0;
    const std::string shown = differences(dos, on_linux, count);
    EXPECT_EQ(count, 0u) << shown;
    EXPECT_GT(dos.size(), ROUNDS * linux_records("soft").size() / 2);
    std::cout << dos.size() << " records of the emulated processor compared with Linux: " << count
              << " differ\n";
}

namespace {

// A line of MACHTEST.TXT: its name and its hexadecimal words.
struct MachLine {
    std::string name;
    std::vector<unsigned> words;
};

std::vector<MachLine> mach_lines(const std::string& file) {
    std::vector<MachLine> lines;
    for (const std::string& text : split_lines(file)) {
        std::istringstream in(text);
        MachLine line;
        in >> line.name >> std::hex;
        for (unsigned word = 0; in >> word;) {
            line.words.push_back(word);
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

// The machine layer's interrupts as the DOS build makes them: INT through the
// stubs with the whole set loaded and stored back, the caller's interrupt
// flag kept whatever the handler left; a vector without a stub refused with
// the carry flag; call_video's four registers straight to int 10h; the call
// gate's redirection entering the handler as an int 21h handler is entered.
TEST(MachineLayer, InterruptsOnTheEmulatedProcessor) {
    const std::string image = read_file(MACHTEST_EXE_PATH);
    ASSERT_FALSE(image.empty()) << MACHTEST_EXE_PATH;
    const unicorn_dos::Result result = unicorn_dos::run(image, "", true);
    ASSERT_EQ(result.error, "");
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.return_code, 0);
    const std::vector<MachLine> lines = mach_lines(result.file);
    ASSERT_EQ(lines.size(), 6u) << result.file;

    const std::vector<unsigned> given = {0x1001, 0x2002, 0x3003, 0x4004, 0x5005, 0x6006, 0x7007};
    const std::vector<uint8_t> vectors = {0x10, 0x16, 0x29, 0x10, 0x16};
    ASSERT_EQ(result.others.size(), vectors.size());
    for (size_t i = 0; i < vectors.size(); ++i) {
        const unicorn_dos::Call& c = result.others[i];
        EXPECT_EQ(c.vector, vectors[i]) << "call " << i;
        if (i == 3) {
            // call_video: AX to DX as given.
            EXPECT_EQ((std::vector<unsigned>{c.ax, c.bx, c.cx, c.dx}),
                      (std::vector<unsigned>{0x0912, 0x0307, 0x0001, 0x1718}));
            continue;
        }
        EXPECT_EQ((std::vector<unsigned>{c.ax, c.bx, c.cx, c.dx, c.si, c.di, c.bp}), given)
            << "call " << i;
    }

    std::vector<unsigned> inverted;
    for (unsigned word : given) {
        inverted.push_back(~word & 0xFFFF);
    }
    for (const size_t i : {0, 1, 2, 5}) {
        const MachLine& line = lines[i];
        EXPECT_EQ(line.name,
                  (std::vector<std::string>{"int10", "int16", "int29", "", "", "gate"}[i]));
        ASSERT_EQ(line.words.size(), 9u) << line.name;
        EXPECT_EQ(std::vector<unsigned>(line.words.begin(), line.words.begin() + 7), inverted)
            << line.name;
        EXPECT_EQ(line.words[7] & 0x0201, 0x0201u) << line.name << ": the handler's flags";
        EXPECT_EQ(line.words[8], 0u) << line.name << ": the caller's interrupt flag";
    }
    EXPECT_EQ(lines[3].name, "int33");
    ASSERT_EQ(lines[3].words.size(), 9u);
    EXPECT_EQ(std::vector<unsigned>(lines[3].words.begin(), lines[3].words.begin() + 7), given);
    EXPECT_EQ(lines[3].words[7], 0x0001u) << "refused with the carry flag alone";
    EXPECT_EQ(lines[3].words[8], 0u);
    EXPECT_EQ(lines[4].name, "video");
}
