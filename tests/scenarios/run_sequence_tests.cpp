// Whole runs: the pass, absent and failure verdicts, the key waits, the
// options, the identification of every model, and what is left behind.
#include <gtest/gtest.h>

#include "tests/support/expected_screens.h"
#include "tests/support/scenario.h"
#include "tests/support/trace_readers.h"

namespace {

using expected::Kind;

TEST(RunSequence, PassWithSaShowsEighteenPAndRestoresTheMachine) {
    sim::MachineConfig config = scenario::machine("moltrix-386", "soft", "SA");
    config.start_video_mode = 7;
    config.start_video_page = 0;
    scenario::Run run = scenario::run(config);

    ASSERT_EQ(run.result.ending, sim::Ending::Exited) << run.result.message;
    EXPECT_EQ(run.result.return_code, 0);
    EXPECT_EQ(expected::join(run.last_rows()),
              expected::join(expected::pass_screen("MOLTRIX (386)", Kind::C80387, true)));
    EXPECT_EQ(run.machine->video_mode(), 7);
    EXPECT_EQ(run.machine->active_page(), 0);
    // The image saved in the first run went back: an initialised coprocessor.
    const std::vector<uint8_t> image = run.machine->coprocessor().state_image();
    EXPECT_EQ(image[1], 0x03);  // control word high byte
    EXPECT_EQ(trace_readers::fpu_count(*run.machine, sim::FpuOp::FNSAVE), 1u);
    EXPECT_EQ(trace_readers::fpu_count(*run.machine, sim::FpuOp::FRSTOR), 1u);
    EXPECT_TRUE(run.machine->interrupts_enabled());
}

TEST(RunSequence, EveryWayOutEndsOnTheModeAndPageFoundAtStart) {
    struct Case {
        const char* fpu;
        const char* tail;
        const char* keys;
    };
    for (const Case& c :
         {Case{"soft", "SA", ""}, Case{"soft", "", "@5 Q"}, Case{"absent", "", "@5 Q"},
          Case{"absent", "SA", ""}, Case{"soft", "FAKEFAIL", "@30 F1 @70 T O F F Y"}}) {
        sim::MachineConfig config = scenario::machine("moltrix-386", c.fpu, c.tail, c.keys);
        config.start_video_mode = 7;
        config.start_video_page = 2;
        scenario::Run run = scenario::run(config);
        const std::string what = std::string(c.fpu) + " " + c.tail;
        ASSERT_EQ(run.result.ending, sim::Ending::Exited) << what << ": " << run.result.message;
        EXPECT_EQ(run.machine->video_mode(), 7) << what;
        EXPECT_EQ(run.machine->active_page(), 2) << what;
        // The page is selected last, after the clear that showed page 0.
        const std::vector<sim::InterruptCall> video = trace_readers::calls_to(*run.machine, 0x10);
        ASSERT_GE(video.size(), 2u);
        EXPECT_EQ(video[video.size() - 2].in.ah(), 0x00) << what;
        EXPECT_EQ(video.back().in.ax, 0x0502) << what;
        // The page shown is as blank as the clear left the others.
        for (const sim::Cell& cell : run.machine->visible_screen().cells) {
            ASSERT_EQ(cell.character, ' ') << what;
        }
    }
}

TEST(RunSequence, ReportTextIsBrightWhiteAndFrameIsGreyOnBlack) {
    scenario::Run run = scenario::run(scenario::machine("moltrix-386", "soft", "SA"));
    const sim::Screen screen = run.machine->last_seen_screen();
    EXPECT_EQ(screen.at(0, 0).attribute, 0x70);
    EXPECT_EQ(screen.at(5, 1).attribute, 0x07);
    EXPECT_EQ(screen.at(34, 4).attribute, 0x0F);
    // Each header is 51 characters after its indent: columns 0 to 65 written
    // bright, the rest still as the first clear left them.
    EXPECT_EQ(screen.at(65, 6).attribute, 0x0F);
    EXPECT_EQ(screen.at(66, 6).attribute, 0x07);
    EXPECT_EQ(screen.at(65, 7).attribute, 0x0F);
    EXPECT_EQ(screen.at(66, 7).attribute, 0x07);
    EXPECT_EQ(screen.at(38, 8).character, 'P');
    EXPECT_EQ(screen.at(40, 8).character, '1');  // the N column shows the row counter
}

TEST(RunSequence, PassWaitsForAKeyPressedAfterTheText) {
    // The typed-ahead key is thrown away; the one at tick 5 ends the wait.
    scenario::Run run = scenario::run(scenario::machine("moltrix-386", "soft", "", "X @5 ENTER"));
    ASSERT_EQ(run.result.ending, sim::Ending::Exited) << run.result.message;
    EXPECT_EQ(expected::join(run.last_rows()),
              expected::join(expected::pass_screen("MOLTRIX (386)", Kind::C80387, false)));
    EXPECT_GE(run.machine->ticks(), 5u);
    EXPECT_EQ(run.machine->keys_in_buffer(), 0u);
}

TEST(RunSequence, TypedAheadKeysDoNotEndEitherWait) {
    // Function keys are thrown away whole, on both keyboard paths: the wait
    // text stays up until a key comes after it.
    for (bool video : {true, false}) {
        for (const char* keys : {"A B C", "F1", "a F1", "F10 F1"}) {
            for (const char* fpu : {"soft", "absent"}) {
                const std::string what =
                    std::string(keys) + ", " + fpu + (video ? ", BIOS" : ", DOS");
                sim::MachineConfig config = scenario::machine("moltrix-386", fpu, "", keys);
                config.video_bios = video;
                scenario::Run run = scenario::run(config);
                EXPECT_EQ(run.result.ending, sim::Ending::KeyNeverComes) << what;
                EXPECT_EQ(run.machine->keys_in_buffer(), 0u) << what;

                // One key after the text ends the wait and is taken from the buffer.
                config = scenario::machine("moltrix-386", fpu, "", keys + std::string(" @5 Q"));
                config.video_bios = video;
                run = scenario::run(config);
                EXPECT_EQ(run.result.ending, sim::Ending::Exited) << what;
                EXPECT_GE(run.machine->ticks(), 5u) << what;
                EXPECT_EQ(run.machine->keys_in_buffer(), 0u) << what;
            }
        }
    }
}

TEST(RunSequence, AFunctionKeyEndsAWaitWholeAndLeavesNothingForDos) {
    // A key without a character code is two reads; the wait takes both, so
    // that DOS has no scan code left to give the command line as a character.
    for (bool video : {true, false}) {
        for (const char* fpu : {"soft", "absent"}) {
            const std::string what = std::string(fpu) + (video ? ", BIOS" : ", DOS");
            sim::MachineConfig config = scenario::machine("moltrix-386", fpu, "", "@5 F1");
            config.video_bios = video;
            scenario::Run run = scenario::run(config);
            ASSERT_EQ(run.result.ending, sim::Ending::Exited) << what << run.result.message;
            EXPECT_GE(run.machine->ticks(), 5u) << what;
            EXPECT_EQ(run.machine->keys_in_buffer(), 0u) << what;
            EXPECT_FALSE(run.machine->dos_input_waiting()) << what;
        }
    }
}

TEST(RunSequence, AbsentCoprocessorWithAndWithoutWait) {
    scenario::Run quick = scenario::run(scenario::machine("moltrix-386", "absent", "sa"));
    ASSERT_EQ(quick.result.ending, sim::Ending::Exited);
    EXPECT_EQ(expected::join(quick.last_rows()),
              expected::join(expected::absent_screen("MOLTRIX (386)", Kind::C80387, true)));
    // Nothing is saved or restored on this path.
    EXPECT_EQ(trace_readers::fpu_count(*quick.machine, sim::FpuOp::FNSAVE), 0u);
    EXPECT_EQ(trace_readers::fpu_count(*quick.machine, sim::FpuOp::FRSTOR), 0u);
    // shut_down cleared the screen on this path too.
    for (const sim::Cell& cell : quick.machine->visible_screen().cells) {
        ASSERT_EQ(cell.character, ' ');
    }

    scenario::Run waiting = scenario::run(scenario::machine("moltrix-386", "absent", "", "@3 Q"));
    ASSERT_EQ(waiting.result.ending, sim::Ending::Exited);
    EXPECT_EQ(expected::join(waiting.last_rows()),
              expected::join(expected::absent_screen("MOLTRIX (386)", Kind::C80387, false)));
    // The wait of this path is one blocking read, after the keyboard was found
    // empty once.
    const std::vector<uint8_t> keyboard = trace_readers::services_of(*waiting.machine, 0x16);
    ASSERT_GE(keyboard.size(), 2u);
    EXPECT_EQ(keyboard[keyboard.size() - 2], 0x01);
    EXPECT_EQ(keyboard.back(), 0x00);
}

TEST(RunSequence, ShutDownClearsTheScreenItRestored) {
    // A start mode with bit 7 set is put back as found, which keeps video
    // memory; the clear after it must still blank the report.
    for (uint8_t mode : {0x03, 0x83, 0x87}) {
        sim::MachineConfig config = scenario::machine("moltrix-386", "soft", "SA");
        config.start_video_mode = mode;
        scenario::Run run = scenario::run(config);
        ASSERT_EQ(run.result.ending, sim::Ending::Exited) << run.result.message;
        const sim::Screen after = run.machine->visible_screen();
        for (const sim::Cell& cell : after.cells) {
            ASSERT_EQ(cell.character, ' ') << int(mode);
        }
        EXPECT_EQ(run.machine->video_mode(), mode & 0x7F);
    }
}

TEST(RunSequence, OddControlWordCountsAsAbsent) {
    scenario::Run run = scenario::run(scenario::machine("zefran-286", "odd-control-word", "SA"));
    ASSERT_EQ(run.result.ending, sim::Ending::Exited);
    EXPECT_EQ(run.last_rows()[4], std::string(25, ' ') + "NO 80287 PRESENT IN THIS SYSTEM");
}

TEST(RunSequence, FakefailMarksEveryRowPYetFails) {
    scenario::Run run =
        scenario::run(scenario::machine("moltrix-386", "soft", "/fakefail", "@30 T O F F Y"));
    ASSERT_EQ(run.result.ending, sim::Ending::Exited) << run.result.message;
    EXPECT_EQ(run.result.return_code, 0);
    EXPECT_EQ(expected::join(run.last_rows()),
              expected::join(
                  expected::failure_screen("MOLTRIX (386)", Kind::C80387, expected::sound_rows())));
}

TEST(RunSequence, FakefailWithoutCoprocessorHasNoEffect) {
    scenario::Run run = scenario::run(scenario::machine("veltra", "absent", "FAKEFAIL SA"));
    ASSERT_EQ(run.result.ending, sim::Ending::Exited);
    EXPECT_EQ(expected::join(run.last_rows()),
              expected::join(expected::absent_screen("VELTRA", Kind::C8087, true)));
}

// Every row of the identification table: the name in the title and the kind
// of coprocessor the texts name.
struct IdentificationCase {
    uint8_t model_byte;
    bool signature_matches;
    uint8_t model_code;
    bool pattern_memory;
    const char* name;
    Kind kind;
};

class Identification : public ::testing::TestWithParam<IdentificationCase> {};

TEST_P(Identification, TitleAndKind) {
    const IdentificationCase& c = GetParam();
    sim::MachineConfig config = scenario::machine("unknown", "soft", "SA");
    config.rom = {c.model_byte, c.signature_matches, c.model_code, c.pattern_memory};
    scenario::Run run = scenario::run(config);
    ASSERT_EQ(run.result.ending, sim::Ending::Exited);
    EXPECT_EQ(expected::join(run.last_rows()),
              expected::join(expected::pass_screen(c.name, c.kind, true)));

    config.fpu = "absent";
    scenario::Run absent = scenario::run(config);
    EXPECT_EQ(expected::join(absent.last_rows()),
              expected::join(expected::absent_screen(c.name, c.kind, true)));
}

INSTANTIATE_TEST_SUITE_P(
    EveryRow, Identification,
    ::testing::Values(IdentificationCase{0xFE, true, 0x00, false, "VELTRA", Kind::C8087},
                      IdentificationCase{0xFE, true, 0x03, false, "VELTRA SECURE", Kind::C8087},
                      IdentificationCase{0xFE, true, 0x04, true, "VELTRA II", Kind::C8087},
                      IdentificationCase{0xFE, true, 0x04, false, "VELTRA-X", Kind::C8087},
                      IdentificationCase{0xFE, true, 0x08, false, "NIMBRA", Kind::C8087},
                      IdentificationCase{0xFE, true, 0x0C, false, "VELTRA LT", Kind::C8087},
                      IdentificationCase{0xFE, true, 0x14, false, "NIMBRA II", Kind::C8087},
                      IdentificationCase{0xFE, true, 0x34, false, "UNKNOWN TYPE", Kind::C8087},
                      IdentificationCase{0xFE, false, 0x00, false, "UNKNOWN TYPE", Kind::C8087},
                      IdentificationCase{0xFC, true, 0x34, false, "ZEFRAN (286)", Kind::C80287},
                      IdentificationCase{0xFC, true, 0x74, false, "MOLTRIX (386)", Kind::C80387},
                      IdentificationCase{0xFC, true, 0x04, false, "UNKNOWN TYPE", Kind::C8087},
                      IdentificationCase{0xFC, false, 0x74, false, "UNKNOWN TYPE", Kind::C8087},
                      IdentificationCase{0xFF, true, 0x74, false, "UNKNOWN TYPE", Kind::C8087}));

TEST(Identification, EveryProfileShowsItsOwnName) {
    const std::pair<const char*, const char*> names[] = {
        {"veltra", "VELTRA"},
        {"veltra-ii", "VELTRA II"},
        {"veltra-secure", "VELTRA SECURE"},
        {"nimbra", "NIMBRA"},
        {"veltra-lt", "VELTRA LT"},
        {"veltra-x", "VELTRA-X"},
        {"nimbra-ii", "NIMBRA II"},
        {"zefran-286", "ZEFRAN (286)"},
        {"moltrix-386", "MOLTRIX (386)"},
        {"unknown", "UNKNOWN TYPE"},
    };
    ASSERT_EQ(sim::profiles().size(), std::size(names));
    for (const auto& [profile, name] : names) {
        scenario::Run run = scenario::run(scenario::machine(profile, "absent", "SA"));
        EXPECT_EQ(run.last_rows()[expected::MODEL_ROW], expected::title_rows(name)[1]) << profile;
    }
}

// Fault models: F where the fault lands, and every later row carries it.
TEST(FaultModels, MarksLandWhereTheFaultIs) {
    using Row = expected::ResultRow;
    std::vector<Row> div_ulp = expected::sound_rows();
    div_ulp[2].reciprocal_mark = 'F';  // 1/4! one unit off
    div_ulp[2].reciprocal = "0.0416666720";

    std::vector<Row> mul_inf = expected::sound_rows();
    for (unsigned k = 5; k <= 9; ++k) {
        mul_inf[k - 1] = {"9999999999.0", 'F', "0.0000000000", 'F'};
    }
    std::vector<Row> mul_nan = expected::sound_rows();
    for (unsigned k = 6; k <= 9; ++k) {
        mul_nan[k - 1] = {"0.0000000000", 'F', "0.0000000000", 'F'};
    }

    const std::pair<const char*, std::vector<Row>> cases[] = {
        {"div-ulp", div_ulp}, {"mul-inf", mul_inf}, {"mul-nan", mul_nan}};
    for (const auto& [fpu, rows] : cases) {
        scenario::Run run =
            scenario::run(scenario::machine("moltrix-386", fpu, "", "@30 T O F F Y"));
        ASSERT_EQ(run.result.ending, sim::Ending::Exited) << fpu << ": " << run.result.message;
        EXPECT_EQ(expected::join(run.last_rows()),
                  expected::join(expected::failure_screen("MOLTRIX (386)", Kind::C80387, rows)))
            << fpu;
    }
}

TEST(FaultModels, HugeProductEndsInACompleteScreen) {
    scenario::Run run =
        scenario::run(scenario::machine("moltrix-386", "mul-huge", "SA", "@30 T O F F Y"));
    ASSERT_EQ(run.result.ending, sim::Ending::Exited) << run.result.message;
    const std::vector<std::string> rows = run.last_rows();
    // 8 x 5040 became 4.0e12: every digit place stops at nine subtractions.
    EXPECT_EQ(rows[7 + 7],
              expected::result_row_text(7, {"9999999999.0", 'F', "0.0000000000", 'F'}));
    EXPECT_EQ(rows[19], expected::failure_line(Kind::C80387));
    for (unsigned k = 1; k <= 6; ++k) {
        EXPECT_EQ(rows[7 + k], expected::result_row_text(k, expected::sound_rows()[k - 1]));
    }
}

TEST(DisplayPath, WithoutVideoBiosTheConsoleDeviceClearsAndTheWindowDrawsThroughIt) {
    sim::MachineConfig config = scenario::machine("moltrix-386", "soft", "SA");
    config.video_bios = false;
    scenario::Run run = scenario::run(config);
    ASSERT_EQ(run.result.ending, sim::Ending::Exited) << run.result.message;
    const std::string& output = run.machine->console_output();
    // The console clear first; the window's mode set, the report; at the end
    // the window's mode set puts back grey on black and the cursor, and the
    // console clear follows.
    EXPECT_EQ(output.rfind("\x1b[2J\x1b[0m\x1b[2J", 0), 0u) << output;
    const std::string ending = "\x1b[0m\x1b[2J\x1b[3;3z\x1b[2J";
    ASSERT_GE(output.size(), ending.size());
    EXPECT_EQ(output.substr(output.size() - ending.size()), ending);
    EXPECT_NE(output.find("\x1b[0;30;47m"), std::string::npos);  // the frame's black on grey
    // Everything went through DOS: the BIOS was asked once, for the path.
    EXPECT_EQ(trace_readers::calls_to(*run.machine, 0x10).size(), 1u);
}

TEST(DisplayPath, WithoutVideoBiosTheOperatorSeesWhatTheBiosShows) {
    // Screen for screen, cell for cell, colours included, from the DOS prompt
    // the program started at to the cleared screen it leaves.
    const std::pair<const char*, const char*> runs[] = {{"SA", ""},
                                                        {"", "@5 Q"},
                                                        {"FAKEFAIL", "@30 T O F F Y"},
                                                        {"FAKEFAIL", "@30 F1 @70 T O F F Y"}};
    for (const auto& [tail, keys] : runs) {
        for (const char* fpu : {"soft", "absent"}) {
            sim::MachineConfig config = scenario::machine("moltrix-386", fpu, tail, keys);
            const std::string what = std::string(fpu) + " " + tail;
            const scenario::Run bios = scenario::run(config);
            config.video_bios = false;
            const scenario::Run device = scenario::run(config);
            ASSERT_EQ(device.result.ending, sim::Ending::Exited) << what;

            const auto& bios_seen = bios.machine->seen_screens();
            const auto& device_seen = device.machine->seen_screens();
            ASSERT_EQ(device_seen.size(), bios_seen.size()) << what;
            EXPECT_EQ(device_seen.front().screen.row_text(0), "C:\\>COPTEST" + config.command_tail);
            for (std::size_t i = 0; i < bios_seen.size(); ++i) {
                EXPECT_EQ(device_seen[i].tick, bios_seen[i].tick) << what << ", screen " << i;
                EXPECT_EQ(device_seen[i].screen.text(), bios_seen[i].screen.text())
                    << what << ", screen " << i;
            }
            const sim::Screen last = device.machine->last_seen_screen();
            const sim::Screen expected = bios.machine->last_seen_screen();
            for (unsigned cell = 0; cell + 1 < last.cells.size(); ++cell) {
                ASSERT_EQ(last.cells[cell], expected.cells[cell]) << what << ", cell " << cell;
            }
        }
    }
}

TEST(DisplayPath, ARunThatNeverWaitsStillHasItsScreenSeen) {
    sim::MachineConfig config = scenario::machine("moltrix-386", "soft", "SA");
    config.video_bios = false;
    scenario::Run run = scenario::run(config);
    ASSERT_FALSE(run.machine->seen_screens().empty());
    EXPECT_EQ(run.machine->seen_screens().back().screen, run.machine->visible_screen());
}

TEST(DisplayPath, WithoutVideoBiosKeysComeThroughDos) {
    sim::MachineConfig config = scenario::machine("moltrix-386", "soft", "", "@4 F1");
    config.video_bios = false;
    scenario::Run run = scenario::run(config);
    ASSERT_EQ(run.result.ending, sim::Ending::Exited) << run.result.message;
    bool read_through_dos = false;
    for (const sim::InterruptCall& call : run.machine->interrupt_calls()) {
        EXPECT_NE(call.vector, 0x16);
        read_through_dos = read_through_dos || (call.vector == 0x21 && call.in.ah() == 0x0B);
    }
    EXPECT_TRUE(read_through_dos);
}

TEST(ReturnCode, IsZeroOnEveryPathAndLeavesThroughDos) {
    const sim::MachineConfig configs[] = {
        scenario::machine("moltrix-386", "soft", "SA"),
        scenario::machine("veltra", "absent", "SA"),
        scenario::machine("nimbra", "soft", "FAKEFAIL", "@50 T O F F Y"),
    };
    for (const sim::MachineConfig& config : configs) {
        scenario::Run run = scenario::run(config);
        ASSERT_EQ(run.result.ending, sim::Ending::Exited) << run.result.message;
        EXPECT_EQ(run.result.return_code, 0);
        const std::vector<sim::InterruptCall> calls = run.machine->interrupt_calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().vector, 0x21);
        EXPECT_EQ(calls.back().in.ax, 0x4C00);
    }
}

#if defined(__i386__) || defined(__x86_64__)
TEST(RunSequence, NativeCoprocessorPasses) {
    scenario::Run run = scenario::run(scenario::machine("moltrix-386", "native", "SA"));
    ASSERT_EQ(run.result.ending, sim::Ending::Exited);
    EXPECT_EQ(expected::join(run.last_rows()),
              expected::join(expected::pass_screen("MOLTRIX (386)", Kind::C80387, true)));
}
#endif

}  // namespace
