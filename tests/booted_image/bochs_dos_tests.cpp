// The image under a real MS-DOS: the DOS floppy booted on Bochs from drive
// A:, the image in drive B:. One AUTOEXEC.BAT runs B:COPTEST SA and says the
// return code through ERRORLEVEL; another runs FPUSTATE.COM, which runs
// B:\COPTEST.EXE SA as a child on a coprocessor in a state of its own and
// compares the FNSAVE images: the program leaves exactly FNINIT of the state it found (it saved
// the state its probe's FNINIT made and loads that back), all 94 bytes, the
// instruction and operand pointers included, which Bochs keeps.
//
// QEMU does not boot this DOS (Internal Error 4560 after its banner), and the
// stand-in that boots the image serves no EXEC, so QEMU is not held to this;
// its FNSAVE stores 0 for the last opcode (bytes 8 and 9 of the image) where
// a coprocessor keeps it, so it would be held to it outside bytes 6 to 13.
#include "tests/booted_image/image_suite.h"

#include <regex>

namespace {

using image_suite::Emulator;

booted::Watch dos_watch() {
    booted::Watch watch;
    watch.started = [](const harness::Screen& screen) { return screen.cells[0] == 0xD5; };
    watch.ended = [](const harness::Screen& screen) -> std::optional<int> {
        const std::vector<std::string> rows = booted::rows_of(screen);
        for (const std::string& row : rows) {
            if (row == "COPTEST-RETURN-CODE 0") {
                return 0;
            }
            if (row == "COPTEST-RETURN-CODE NOT 0") {
                return 1;  // "1 or more"
            }
            // FPUSTATE's verdict, its last line, whole.
            static const std::regex VERDICT(
                "FPUSTATE: (SAME AS FNINIT OF THE STATE BEFORE|DIFFERS AT BYTE [0-9A-F]{2}|EXEC "
                "FAILED|NO MEMORY)");
            if (std::regex_match(row, VERDICT)) {
                return 0;
            }
        }
        return std::nullopt;
    };
    watch.failed = [](const harness::Screen&) { return std::optional<std::string>(); };
    return watch;
}

std::string row_starting(const harness::Screen& screen, const std::string& start) {
    for (const std::string& row : booted::rows_of(screen)) {
        if (row.starts_with(start)) {
            return row;
        }
    }
    return "";
}

class BochsUnderDos : public image_suite::Launched {
  protected:
    static void SetUpTestSuite() {
        std::vector<image_suite::Case> cases;
        for (const char* autoexec : {"errorlevel", "fpu_state"}) {
            image_suite::Case dos(autoexec, {});
            dos.dos_disk = std::string(DOS_DISKS) + "/" + autoexec + ".img";
            dos.watch = dos_watch();
            dos.tick_limit = 4000;
            dos.stop_at_key_wait_in_vain = false;
            cases.push_back(dos);
        }
        launch(Emulator::Bochs, cases);
    }
};

TEST_F(BochsUnderDos, CoptestSaReturns0ThroughErrorlevel) {
    const booted::Result* result = result_of("errorlevel");
    ASSERT_TRUE(result);
    ASSERT_EQ(result->run.report.outcome, harness::CHILD_ENDED);
    ASSERT_TRUE(result->end_screen);
    EXPECT_EQ(result->run.report.return_code, 0)
        << "the screen:\n"
        << [&] {
               std::string text;
               for (const std::string& row : booted::rows_of(*result->end_screen)) {
                   text += row + "\n";
               }
               return text;
           }();
}

TEST_F(BochsUnderDos, CoprocessorIsLeftAsFninitOfTheStateBefore) {
    const booted::Result* result = result_of("fpu_state");
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->end_screen);
    const harness::Screen& screen = *result->end_screen;
    // The state before was one of FPUSTATE's own: chopping, 53 bits, four
    // registers in use, the precision flag up; after, an initialised one.
    EXPECT_EQ(row_starting(screen, "FPUSTATE: BEFORE"), "FPUSTATE: BEFORE CW 0E7F SW 2020 TW 00FF");
    EXPECT_EQ(row_starting(screen, "FPUSTATE: AFTER"), "FPUSTATE: AFTER CW 037F SW 0000 TW FFFF");
    EXPECT_NE(row_starting(screen, "FPUSTATE: SAME AS FNINIT OF THE STATE BEFORE"), "")
        << row_starting(screen, "FPUSTATE: DIFFERS");
}

}  // namespace
