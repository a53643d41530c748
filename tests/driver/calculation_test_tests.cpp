// The calculation test on its own: verdict, marks, and where it leaves the
// cursor.
#include <gtest/gtest.h>

#include "driver/calculation_test.h"
#include "driver/coprocessor_probe.h"
#include "driver/test_driver.h"
#include "sim/machine.h"
#include "tests/support/expected_screens.h"
#include "tests/support/trace_readers.h"
#include "window/window.h"

namespace {

struct Outcome {
    uint8_t failure_flag;
    std::vector<std::string> rows;  // the nine result rows
    uint8_t cursor_row;
    uint8_t cursor_column;
};

Outcome run_test_on(const char* fpu, uint8_t force) {
    sim::MachineConfig config;
    config.fpu = fpu;
    sim::Machine machine(config);
    trace_readers::blank_screen(machine);
    probe_coprocessor();
    force_failure = force;
    run_calculation_test();
    const sim::Screen screen = machine.visible_screen();
    Outcome o{failure_flag, {}, page_cursor[0].row, page_cursor[0].column};
    for (unsigned r = 2; r < 11; ++r) {
        o.rows.push_back(screen.row_text(r));
    }
    return o;
}

std::vector<std::string> texts(const std::vector<expected::ResultRow>& rows) {
    std::vector<std::string> out;
    for (unsigned k = 1; k <= rows.size(); ++k) {
        out.push_back(expected::result_row_text(k, rows[k - 1]));
    }
    return out;
}

TEST(CalculationTest, SoundCoprocessorPassesAndLeavesTwoBlankLines) {
    const Outcome o = run_test_on("soft", 0);
    EXPECT_EQ(o.failure_flag, 0);
    EXPECT_EQ(o.rows, texts(expected::sound_rows()));
    // Headers on rows 0 and 1, results on 2 to 10, then two blank lines.
    EXPECT_EQ(o.cursor_row, 13);
    EXPECT_EQ(o.cursor_column, 0);
}

TEST(CalculationTest, ForcedFailureKeepsTheMarksOfTheComparisons) {
    const Outcome o = run_test_on("soft", 1);
    EXPECT_EQ(o.failure_flag, 1);
    EXPECT_EQ(o.rows, texts(expected::sound_rows()));
}

TEST(CalculationTest, OneUnitInTheLastPlaceIsAFailure) {
    std::vector<expected::ResultRow> rows = expected::sound_rows();
    rows[2].reciprocal = "0.0416666720";
    rows[2].reciprocal_mark = 'F';
    const Outcome o = run_test_on("div-ulp", 0);
    EXPECT_EQ(o.failure_flag, 1);
    EXPECT_EQ(o.rows, texts(rows));
}

TEST(CalculationTest, AnUnorderedCompareIsAMismatch) {
    const Outcome o = run_test_on("mul-nan", 0);
    EXPECT_EQ(o.failure_flag, 1);
    EXPECT_EQ(o.rows[5], expected::result_row_text(6, {"0.0000000000", 'F', "0.0000000000", 'F'}));
}

TEST(CalculationTest, EveryRunStartsAfresh) {
    sim::MachineConfig config;
    config.fpu = "soft";
    sim::Machine machine(config);
    probe_coprocessor();
    force_failure = 1;
    run_calculation_test();
    force_failure = 0;
    run_calculation_test();
    EXPECT_EQ(failure_flag, 0);
    EXPECT_EQ(test_product, 0x4A5D7C00u);  // 10!, not 10! x 10!
}

}  // namespace
