// The floppy image (coptest.img) booted by itself on MAME: its boot sector, the
// DOS stand-in and the COPTEST.EXE on its FAT12 file system, with no loader
// and no DOS. On epc (8088 + 8087) the script serves the BIOS's disk calls
// from the image, since epc's drive reads no PC floppy; on ibm5160 (8088
// alone) MAME's own floppy drive and controller read it. And the image in
// drive B under the real DOS.
//
// Each test is one MAME launch. The program's screens are picked from every
// distinct screen the script took (at each frame and mode set) by their
// text, and compared cell for cell with the simulated PC's.
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>

#include "tests/mame/mame_suite.h"

#include "emulators/dosbox/dosbox_screen.h"
#include "tests/support/claimed_folder.h"
#include "tests/support/emulator_screens.h"
#include "tests/support/expected_screens.h"
#include "tests/support/scenario.h"

namespace {

namespace fs = std::filesystem;
using mame_suite::KIND;
using mame_suite::MODEL;

constexpr mame::Machine EPC = mame::Machine::WithCoprocessor;
constexpr mame::Machine XT = mame::Machine::WithoutCoprocessor;

constexpr char ENDED[] = "COPTEST.EXE ended with return code 0.";
constexpr char RESTART[] = "press a key to restart";
constexpr char KEY_WAIT[] = "Press Any Key When Ready";
constexpr char PROMPT[] = "F10 - MONITOR";
// The stand-in's tries of one read before it gives up (READ_TRIES).
constexpr unsigned READ_TRIES = 5;
// The data area of the 360 KB layout; COPTEST.EXE's first cluster is the one
// after the stand-in's four.
constexpr unsigned DATA_START = 12;
constexpr unsigned EXE_FIRST_SECTOR = DATA_START + 8;

const mame::BootKey ENTER_AT_RESTART{RESTART, 0x0D, 0x1C};

fs::path work_folder() {
    return fs::path(MAME_RUNS) / "floppy";
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A copy of the built image with TAIL.TXT holding `tail` (scripts/floppy.sh).
fs::path variant(const std::string& name, const std::string& tail) {
    fs::create_directories(work_folder());
    const fs::path image = work_folder() / (name + ".img");
    const std::string command = std::string("'") + FLOPPY_SCRIPT + "' --from '" + FLOPPY_IMAGE +
                                "' '" + image.string() + "' " + tail + " 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return image;
}

// An mtools command on an image, e.g. mtools("mdel", image, "::COPTEST.EXE").
void mtools(const std::string& tool, const fs::path& image, const std::string& arguments) {
    const std::string command = tool + " -i '" + image.string() + "' " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

void put_file(const fs::path& image, const std::string& name, const std::string& bytes) {
    const fs::path file = work_folder() / name;
    write_bytes(file, bytes);
    mtools("mcopy -o", image, "'" + file.string() + "' ::" + name);
}

mame::BootRun boot(mame::Machine machine, const std::string& name, const mame::BootPlan& plan) {
    mame::Bench bench;
    bench.files = mame_suite::files();
    bench.machine = machine;
    bench.folder = fs::path(MAME_RUNS) / ("Floppy-" + mame::driver(machine) + "-" + name);
    const test_support::ClaimedFolder claimed(bench.folder);
    return mame::run_boot(bench, plan);
}

std::vector<std::string> lines_of(const harness::Screen& screen) {
    return scenario::rows_of(dosbox::as_sim_screen(screen));
}

bool shows_line(const harness::Screen& screen, const std::string& line) {
    for (const std::string& row : lines_of(screen)) {
        if (row == line) {
            return true;
        }
    }
    return false;
}

// The screens whose text is `rows`, in order.
std::vector<sim::Screen> screens_showing(const mame::BootRun& run,
                                         const std::vector<std::string>& rows) {
    return mame_suite::screens_showing(run.screens, rows);
}

// The index of the first screen with `line` on it, or the count of screens.
size_t first_with(const mame::BootRun& run, const std::string& line) {
    size_t index = 0;
    while (index < run.screens.size() && !shows_line(run.screens[index], line)) {
        ++index;
    }
    return index;
}

// The program's screen `rows` came, and cell for cell as the simulated PC
// showed it (the last such screen taken before `until`, in emulated
// seconds); the stand-in then said the return code and waited for a key.
void expect_program_then_return_code(const mame::BootRun& run, const std::vector<std::string>& rows,
                                     const sim::MachineConfig& simulated, const std::string& what,
                                     double until = std::numeric_limits<double>::infinity()) {
    size_t taken = 0;
    while (taken < run.screens.size() && run.times[taken] < until) {
        ++taken;
    }
    const std::vector<sim::Screen> shown = mame_suite::screens_showing(
        std::vector<harness::Screen>(run.screens.begin(), run.screens.begin() + taken), rows);
    ASSERT_FALSE(shown.empty()) << "never showed:\n"
                                << expected::join(rows) << "\nthe last screen:\n"
                                << mame::screen_text(run.screens.back());
    emulator_screens::expect_among_simulated({shown.back()}, simulated, what);
    const harness::Screen& last = run.screens.back();
    EXPECT_TRUE(shows_line(last, ENDED)) << mame::screen_text(last);
    EXPECT_LT(first_with(run, rows[4]), first_with(run, ENDED));
    // The two lines may come on one screen: a look between them needs a tick
    // to fall there.
    EXPECT_LE(first_with(run, ENDED), first_with(run, RESTART));
    EXPECT_LT(first_with(run, RESTART), run.screens.size());
}

// The F-key and letter keys the BIOS gives for the halt prompt.
std::vector<mame::BootKey> prompt_keys() {
    // Scan codes of the letters A to Z on a PC keyboard.
    static const uint8_t LETTER_SCAN[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                            0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                            0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    std::vector<mame::BootKey> keys = {{PROMPT, 0, 0x44}, {PROMPT, 0, 0x3B}};
    for (const char letter : std::string(COPTEST_EXIT_SEQUENCE)) {
        keys.push_back({PROMPT, static_cast<uint8_t>(letter),
                        LETTER_SCAN[static_cast<unsigned>(letter - 'A')]});
    }
    return keys;
}

// A program of `code` alone behind an MZ header of two paragraphs, with 256
// bytes of stack after it (SS:SP = 0000:0100 in its minimum allocation).
std::string tiny_program(const std::string& code) {
    std::string header(32, '\0');
    const auto put16 = [&](size_t at, size_t value) {
        header[at] = static_cast<char>(value & 0xFF);
        header[at + 1] = static_cast<char>(value >> 8);
    };
    header[0] = 'M';
    header[1] = 'Z';
    put16(0x02, 32 + code.size());  // bytes in the last (only) page
    put16(0x04, 1);                 // pages
    put16(0x08, 2);                 // header paragraphs
    put16(0x0A, 0x10);              // minimum allocation: the stack
    put16(0x0C, 0xFFFF);
    put16(0x10, 0x100);
    put16(0x18, 0x1C);
    return header + code;
}

class FloppyOnEpc : public ::testing::Test {};
class FloppyOnIbm5160 : public ::testing::Test {};

// The built image as it is: the pass screen waits for its key, then the
// stand-in shows the return code and waits for a key of its own.
TEST_F(FloppyOnEpc, PassWaitsForItsKeyThenTheReturnCodeIsShown) {
    const mame::BootRun run =
        boot(EPC, "Pass", {FLOPPY_IMAGE, {{KEY_WAIT, 0x0D, 0x1C}}, RESTART, 1, {}});
    ASSERT_TRUE(run.error.empty()) << run.error;
    ASSERT_EQ(run.keys.size(), 1u);
    // The screen that waited for the key: a frame may fall inside the BIOS's
    // mode set after it, which has shown the cursor but not yet cleared the
    // cells, a state of the BIOS's own that no simulated screen holds.
    expect_program_then_return_code(run, expected::pass_screen(MODEL, KIND, false),
                                    mame_suite::simulated(EPC, "", "@1 a"), "MAME epc, booted",
                                    run.keys.front());
}

// SA from TAIL.TXT: no key wait; the key at the stand-in's prompt boots the
// disk again through int 19h, and the second run ends the same way.
TEST_F(FloppyOnEpc, SaFromTheTailFileEndsAtOnceAndAKeyBootsAgain) {
    const mame::BootRun run =
        boot(EPC, "Sa", {variant("sa", "SA"), {ENTER_AT_RESTART}, ENDED, 2, {}});
    ASSERT_TRUE(run.error.empty()) << run.error;
    EXPECT_EQ(run.boots.size(), 2u);
    expect_program_then_return_code(run, expected::pass_screen(MODEL, KIND, true),
                                    mame_suite::simulated(EPC, "SA"), "MAME epc, booted");
}

// FAKEFAIL: F10 shows the prompt again, F1 runs the test again, the exit
// sequence leaves with return code 0.
TEST_F(FloppyOnEpc, FakefailThenMonitorThenRestartThenExit) {
    const mame::BootRun run =
        boot(EPC, "Fakefail", {variant("fakefail", "FAKEFAIL"), prompt_keys(), RESTART, 1, {}});
    ASSERT_TRUE(run.error.empty()) << run.error;
    EXPECT_EQ(run.keys.size(), prompt_keys().size());
    // The prompt's choices twice before the restart (F10 showed it again),
    // once after it.
    EXPECT_GE(screens_showing(run, expected::failure_screen(MODEL, KIND, expected::sound_rows(),
                                                            expected::prompt_choice_line()))
                  .size(),
              3u);
    // The blink's blank half, which the simulated PC's screens hold.
    expect_program_then_return_code(
        run, expected::failure_screen(MODEL, KIND, expected::sound_rows()),
        mame_suite::simulated(EPC, "FAKEFAIL",
                              "@30 F10 @50 F1 @70 " + dosbox_suite::exit_sequence_keys()),
        "MAME epc, booted");
}

// TAIL.TXT as DOS editors leave it: the longest line a tail holds, a lone LF,
// the end-of-file byte without a line end. Each gives the program SA, which
// ends it without a key.
TEST_F(FloppyOnEpc, TailFilesThatPass) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Longest", "SA" + std::string(123, ' ') + "\r\n"},
        {"LowerCaseAndLf", "sa\n"},
        {"EndOfFile", "/Sa\x1A"},
    };
    for (const auto& [name, tail] : cases) {
        SCOPED_TRACE(name);
        const fs::path image = variant("tail" + name, "");
        put_file(image, "TAIL.TXT", tail);
        const mame::BootRun run = boot(EPC, "Tail" + name, {image, {}, ENDED, 1, {}});
        ASSERT_TRUE(run.error.empty()) << run.error;
        EXPECT_FALSE(screens_showing(run, expected::pass_screen(MODEL, KIND, true)).empty())
            << mame::screen_text(run.screens.back());
    }
}

// A newer COPTEST.EXE copied onto the disk is the one that boots: the stand-in
// reads the file system, not a copy of its own.
TEST_F(FloppyOnEpc, ACopiedProgramIsTheOneThatBoots) {
    const fs::path image = variant("newer", "SA");
    std::string program = read_bytes(COPTEST_EXE_PATH);
    const size_t version = program.find("88.0718-1214");
    ASSERT_NE(version, std::string::npos);
    program.replace(version, 12, "88.0718-1299");
    put_file(image, "COPTEST.EXE", program);
    const mame::BootRun run = boot(EPC, "Newer", {image, {}, ENDED, 1, {}});
    ASSERT_TRUE(run.error.empty()) << run.error;
    std::vector<std::string> rows = expected::pass_screen(MODEL, KIND, true);
    const size_t at = rows[1].find("88.0718-1214");
    ASSERT_NE(at, std::string::npos);
    rows[1].replace(at, 12, "88.0718-1299");
    EXPECT_FALSE(screens_showing(run, rows).empty()) << mame::screen_text(run.screens.back());
}

// What the boot sector and the stand-in say when the disk is not as built;
// each waits for a key and then boots again, which says it once more.
TEST_F(FloppyOnEpc, BootErrorsAreSaidAndAKeyBootsAgain) {
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> spoil;
        std::vector<unsigned> bad_sectors;
        std::string said;
    };
    const std::string program = read_bytes(COPTEST_EXE_PATH);
    const std::vector<Case> cases = {
        {"NoProgram",
         [](const fs::path& image) { mtools("mdel", image, "::COPTEST.EXE"); },
         {},
         "COPTEST: COPTEST.EXE is not on this disk."},
        {"CutProgram",
         [&](const fs::path& image) { put_file(image, "COPTEST.EXE", program.substr(0, 4000)); },
         {},
         "COPTEST: COPTEST.EXE is cut short: its header asks for more than the file holds."},
        {"NotAProgram",
         [](const fs::path& image) { put_file(image, "COPTEST.EXE", "COPTEST\r\n"); },
         {},
         "COPTEST: COPTEST.EXE is not a DOS program (no MZ header)."},
        // The chain of clusters ends after the first of the file's eight.
        {"CutChain",
         [](const fs::path& image) {
             std::string bytes = read_bytes(image);
             for (const size_t fat : {512u, 1024u + 512u}) {
                 // Cluster 6 (even): the low byte and the low half of the next.
                 bytes[fat + 9] = '\xFF';
                 bytes[fat + 10] = static_cast<char>(bytes[fat + 10] | 0x0F);
             }
             write_bytes(image, bytes);
         },
         {},
         "COPTEST: COPTEST.EXE is cut short: its clusters end before its size."},
        {"NoStandIn",
         [](const fs::path& image) {
             std::string bytes = read_bytes(image);
             bytes.replace(DATA_START * 512, 8 * 512, std::string(8 * 512, '\0'));
             write_bytes(image, bytes);
         },
         {},
         "COPTEST: no DOS stand-in on this disk."},
        {"BadStandInSector",
         [](const fs::path&) {},
         {DATA_START + 3},
         "COPTEST: a bad sector where the stand-in lies."},
        {"BadProgramSector",
         [](const fs::path&) {},
         {EXE_FIRST_SECTOR + 5},
         "COPTEST: sector 25 of the disk cannot be read (a bad sector)."},
        // The header against the memory: a minimum allocation of 1 MiB.
        {"TooBigProgram",
         [&](const fs::path& image) {
             std::string patched = program;
             patched[0x0A] = '\xFF';
             patched[0x0B] = '\xFF';
             put_file(image, "COPTEST.EXE", patched);
         },
         {},
         "COPTEST: COPTEST.EXE does not fit in memory."},
        // The relocation table beyond the header.
        {"BadHeader",
         [&](const fs::path& image) {
             std::string patched = program;
             patched[0x18] = '\x00';
             patched[0x19] = '\x10';
             patched[0x06] = '\x01';
             put_file(image, "COPTEST.EXE", patched);
         },
         {},
         "COPTEST: COPTEST.EXE has a header that does not agree with itself."},
        {"LongTail",
         [](const fs::path& image) { put_file(image, "TAIL.TXT", std::string(126, 'A') + "\r\n"); },
         {},
         "COPTEST: TAIL.TXT is longer than the 125 characters a DOS command tail holds."},
        {"PipedTail",
         [](const fs::path& image) { put_file(image, "TAIL.TXT", "SA|MORE\r\n"); },
         {},
         "COPTEST: TAIL.TXT holds byte 7Ch at column 3, which DOS passes to no program."},
        {"TwoLineTail",
         [](const fs::path& image) { put_file(image, "TAIL.TXT", "SA\r\nFAKEFAIL\r\n"); },
         {},
         "COPTEST: TAIL.TXT holds more than one line."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path image = variant(c.name, "");
        c.spoil(image);
        const mame::BootRun run =
            boot(EPC, c.name, {image, {ENTER_AT_RESTART}, c.said, 2, c.bad_sectors});
        ASSERT_TRUE(run.error.empty()) << run.error;
        EXPECT_EQ(run.boots.size(), 2u);
        EXPECT_TRUE(shows_line(run.screens.back(), RESTART))
            << mame::screen_text(run.screens.back());
        // The program never started.
        EXPECT_EQ(first_with(run, ENDED), run.screens.size());
    }
}

// A program that makes a DOS call the stand-in does not serve (30h, the DOS
// version) is stopped there: the call is named and the machine halts.
TEST_F(FloppyOnEpc, AnUnservedDosCallIsNamedAndHalts) {
    // mov ah, 30h; int 21h; mov ax, 4C00h; int 21h
    const fs::path image = variant("unserved", "");
    put_file(image, "COPTEST.EXE",
             tiny_program(std::string("\xB4\x30\xCD\x21\xB8\x00\x4C\xCD\x21", 9)));
    const std::string said =
        "COPTEST: DOS call int 21h function 30h not served: the machine halts.";
    const mame::BootRun run = boot(EPC, "Unserved", {image, {}, said, 1, {}});
    ASSERT_TRUE(run.error.empty()) << run.error;
    EXPECT_EQ(first_with(run, ENDED), run.screens.size());
}

// The return code the program leaves through int 21h 4Ch, in decimal, and 0
// for an end through int 20h.
TEST_F(FloppyOnEpc, TheReturnCodeIsTheProgramsOwn) {
    struct Case {
        std::string name;
        std::string code;
        std::string said;
    };
    const std::vector<Case> cases = {
        // mov ax, 4CC8h; int 21h
        {"Exit200", std::string("\xB8\xC8\x4C\xCD\x21", 5),
         "COPTEST.EXE ended with return code 200."},
        // mov ax, 4C07h; int 21h
        {"Exit7", std::string("\xB8\x07\x4C\xCD\x21", 5), "COPTEST.EXE ended with return code 7."},
        // mov al, 5; int 20h
        {"Int20", std::string("\xB0\x05\xCD\x20", 4), ENDED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path image = variant(c.name, "");
        put_file(image, "COPTEST.EXE", tiny_program(c.code));
        const mame::BootRun run = boot(EPC, c.name, {image, {ENTER_AT_RESTART}, c.said, 2, {}});
        ASSERT_TRUE(run.error.empty()) << run.error;
        EXPECT_EQ(run.boots.size(), 2u);
    }
}

// A bad sector is tried READ_TRIES times with a reset of the controller after
// each failure, first in the read of several sectors it is part of, then
// alone (which names it), before the stand-in gives up.
TEST_F(FloppyOnEpc, ABadSectorIsTriedAgainAfterAResetBeforeItIsNamed) {
    const unsigned bad = EXE_FIRST_SECTOR + 5;
    const mame::BootRun run = boot(EPC, "Retries", {FLOPPY_IMAGE, {}, RESTART, 1, {bad}});
    ASSERT_TRUE(run.error.empty()) << run.error;
    std::vector<std::string> failed;
    for (const mame::DiskCall& call : run.disk_calls) {
        if (call.function == 0x02 && !call.succeeded) {
            failed.push_back(std::to_string(call.sector) + "+" + std::to_string(call.count));
        }
    }
    // COPTEST.EXE's eight clusters are one run, sectors 20 to 35, read up to
    // the end of the track (20 to 26) first; then one at a time, and the
    // sectors before the bad one come in.
    std::vector<std::string> expected(READ_TRIES, std::to_string(EXE_FIRST_SECTOR) + "+7");
    expected.insert(expected.end(), READ_TRIES, std::to_string(bad) + "+1");
    EXPECT_EQ(failed, expected);
    // Every failed read is followed by a reset.
    for (size_t i = 0; i + 1 < run.disk_calls.size(); ++i) {
        if (run.disk_calls[i].function == 0x02 && !run.disk_calls[i].succeeded) {
            EXPECT_EQ(run.disk_calls[i + 1].function, 0x00) << "after call " << i;
        }
    }
}

// MAME's own drive and floppy controller: no coprocessor, the absent path with
// its key wait, then the return code.
TEST_F(FloppyOnIbm5160, AbsentFromMamesOwnDriveWaitsForItsKey) {
    const mame::BootRun run =
        boot(XT, "Absent", {FLOPPY_IMAGE, {{KEY_WAIT, 0x0D, 0x1C}}, RESTART, 1, {}});
    ASSERT_TRUE(run.error.empty()) << run.error;
    expect_program_then_return_code(run, expected::absent_screen(MODEL, KIND, false),
                                    mame_suite::simulated(XT, "", "@1 a"), "MAME ibm5160, booted");
}

// The tail from the disk's file; the BIOS's own int 19h boots it again.
TEST_F(FloppyOnIbm5160, SaFromTheTailFileAndTheBiosBootsItAgain) {
    const mame::BootRun run =
        boot(XT, "Sa", {variant("xt-sa", "SA"), {ENTER_AT_RESTART}, ENDED, 2, {}});
    ASSERT_TRUE(run.error.empty()) << run.error;
    EXPECT_EQ(run.boots.size(), 2u);
    // The boot sector's and the stand-in's reads through the BIOS, for each boot.
    EXPECT_GE(run.bios_disk_calls.size(), 2u * 5u);
    expect_program_then_return_code(run, expected::absent_screen(MODEL, KIND, true),
                                    mame_suite::simulated(XT, "SA"), "MAME ibm5160, booted");
}

// No program, or a cut one, read through MAME's own drive.
TEST_F(FloppyOnIbm5160, BootErrorsFromMamesOwnDrive) {
    const std::string program = read_bytes(COPTEST_EXE_PATH);
    const fs::path missing = variant("xt-missing", "");
    mtools("mdel", missing, "::COPTEST.EXE");
    const fs::path cut = variant("xt-cut", "");
    const fs::path file = work_folder() / "xt-cut.exe";
    write_bytes(file, program.substr(0, 4000));
    mtools("mcopy -o", cut, "'" + file.string() + "' ::COPTEST.EXE");
    for (const auto& [image, said] :
         {std::pair{missing, std::string("COPTEST: COPTEST.EXE is not on this disk.")},
          std::pair{cut, std::string("COPTEST: COPTEST.EXE is cut short: its header asks for "
                                     "more than the file holds.")}}) {
        SCOPED_TRACE(image.filename().string());
        const mame::BootRun run = boot(XT, image.stem().string(), {image, {}, said, 1, {}});
        ASSERT_TRUE(run.error.empty()) << run.error;
        EXPECT_EQ(first_with(run, ENDED), run.screens.size());
    }
}

// The image is an ordinary disk to DOS: B:COPTEST SA from the DOS floppy in A
// returns 0 through ERRORLEVEL.
TEST_F(FloppyOnIbm5160, UnderDosFromDriveBReturnsZero) {
    mame::Bench bench;
    bench.files = mame_suite::files();
    bench.machine = XT;
    bench.folder = fs::path(MAME_RUNS) / "FloppyUnderDos";
    const test_support::ClaimedFolder claimed(bench.folder);
    mame_suite::expect_absent_sa_under_dos(mame::run_dos(bench, FLOPPY_IMAGE),
                                           "MAME ibm5160, DOS, drive B");
}

}  // namespace
