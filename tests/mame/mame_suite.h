// What the MAME suites share: one MAME launch for each suite, the checks that
// every run of COPTEST.EXE must pass there, and the comparison with the
// simulated PC running the same scenario.
//
// Both machines run the free BIOS, a ROM COPTEST.EXE does not know: every run
// shows "UNKNOWN TYPE", with the 8087 texts. epc has its 8087 (driver epc),
// ibm5160 none. epc's display is a monochrome board, so its children start in
// mode 7; ibm5160's is a colour board, mode 3.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "emulators/mame/mame_runner.h"
#include "tests/dosbox/dosbox_suite.h"

namespace mame_suite {

inline constexpr std::string_view MODEL = "UNKNOWN TYPE";
inline constexpr expected::Kind KIND = expected::Kind::C8087;

// The BIOS's timer tick: epc's timer chip runs at twice a PC's rate.
double ticks_per_second(mame::Machine machine);

mame::Files files();
uint8_t start_mode(mame::Machine machine);

// The simulated PC that stands for the machine: the "unknown" profile (a ROM
// the program does not know), the host's own coprocessor or none, the start
// mode of the machine's display.
sim::MachineConfig simulated(mame::Machine machine, std::string_view tail,
                             std::string_view keys = "");

dosbox::Scenario scenario_of(mame::Machine machine, std::string command_tail,
                             std::vector<dosbox::ScriptedKey> keys, uint16_t tick_limit = 400);

// The screens of `screens` whose text is `rows`, in order, as the simulated
// PC's screens.
std::vector<sim::Screen> screens_showing(const std::vector<harness::Screen>& screens,
                                         const std::vector<std::string>& rows);

// An SA run under the real DOS on ibm5160 (no coprocessor): it ended with
// return code 0 through ERRORLEVEL, and its absent screen came, cell for
// cell as the simulated PC showed it.
void expect_absent_sa_under_dos(const mame::DosRun& run, const std::string& what);

// A suite whose cases all run in one MAME launch, made once for the suite.
class Launched : public dosbox_suite::Launched {
  protected:
    // The cases named in `pictured` end in MAME's own picture of their first
    // key wait (mame::Bench::pictured).
    static void launch(const std::string& suite, mame::Machine machine,
                       std::vector<dosbox_suite::Case> cases,
                       const std::vector<std::string_view>& pictured = {});
    static void TearDownTestSuite();

    static const dosbox_suite::Case& case_of(std::string_view name);
    static const mame::Child* child_of(std::string_view name);
    static const dosbox::Run* run_of(std::string_view name);

    // The child ended by itself with return code 0 through DOS function 4Ch,
    // having made no other DOS calls than the loader serves, and left the
    // machine as it found it: video mode and page, a cleared screen, the
    // interrupt vector table, port 61h; the loader handed it an initialised
    // coprocessor where there is one; every key was read.
    static void expect_clean_end(const mame::Child& child, const dosbox::Scenario& scenario);
    // expect_clean_end, and the screens are among the simulated run's.
    static const dosbox::Run* checked_run(std::string_view name);

    // The case's picture shows `text` (expected::join of its rows), and every
    // cell as the glyph of the font its character ROM was made from, of
    // `glyph_height` scan lines (mame_picture::cells_unlike_font).
    static void expect_picture_of(std::string_view name, const std::string& text,
                                  unsigned glyph_height);

    static const mame::Launch& launched() { return launched_; }
    static mame::Machine machine_;

  private:
    static std::vector<dosbox_suite::Case> cases_;
    static mame::Launch launched_;
};

}  // namespace mame_suite
