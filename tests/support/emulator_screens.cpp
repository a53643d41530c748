/*
 * Checks that screens captured from an emulator also turn up, in the same order, when the
 * simulated PC runs the same configuration. The simulated run goes first and yields the list of
 * screens it showed; each snapshot is then searched for from the last match onward. Simulated
 * screens without a snapshot are skipped freely. When a snapshot has no match, the failure message
 * shows it beside the simulated screen with the fewest differences.
 */
#include "tests/support/emulator_screens.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/expected_screens.h"
#include "tests/support/scenario.h"

namespace emulator_screens {

namespace {

// Where two screens differ, cell for cell (character and attribute) and in the
// cursor as the operator sees it (a hidden cursor's place is not seen), outside
// the row that names the model; empty when they are equal.
std::vector<std::string> differences(const sim::Screen& a, const sim::Screen& b) {
    std::vector<std::string> found;
    // Sizes must agree before the loops below, which use the bounds of a to read both screens.
    if (a.columns != b.columns || a.rows != b.rows) {
        return {"screen size"};
    }
    const bool moved = a.cursor_column != b.cursor_column || a.cursor_row != b.cursor_row;
    if (a.cursor_visible != b.cursor_visible || (a.cursor_visible && moved)) {
        found.push_back("cursor");
    }
    for (unsigned row = 0; row < a.rows; ++row) {
        // The model row is tested in the loop condition, so that whole row is passed over.
        for (unsigned column = 0; row != expected::MODEL_ROW && column < a.columns; ++column) {
            const sim::Cell& x = a.at(column, row);
            const sim::Cell& y = b.at(column, row);
            if (!(x == y)) {
                char cell[80];
                std::snprintf(cell, sizeof cell, "row %u column %u: %02X/%02X against %02X/%02X",
                              row, column, x.character, x.attribute, y.character, y.attribute);
                found.push_back(cell);
            }
        }
    }
    return found;
}

std::string describe(const sim::Screen& screen) {
    return screen.text() + "(cursor at column " + std::to_string(screen.cursor_column) + ", row " +
           std::to_string(screen.cursor_row) +
           (screen.cursor_visible ? ", shown)\n" : ", hidden)\n");
}

}  // namespace

void expect_among_simulated(const std::vector<sim::Screen>& screens,
                            const sim::MachineConfig& config, std::string_view emulator) {
    scenario::Run simulated = scenario::run(config);
    // A run that ended any other way stops the check here, before its screens are compared.
    ASSERT_EQ(simulated.result.ending, sim::Ending::Exited) << simulated.result.message;
    const std::vector<sim::SeenScreen>& seen = simulated.machine->seen_screens();
    size_t next = 0;
    for (size_t i = 0; i < screens.size(); ++i) {
        const sim::Screen& screen = screens[i];
        // Starts at the last match itself, not one past it, so two snapshots in a row may match
        // the same simulated screen. Going back is not allowed, which enforces the order.
        size_t found = next;
        while (found < seen.size() && !differences(screen, seen[found].screen).empty()) {
            ++found;
        }
        if (found == seen.size()) {
            // The simulated screen from here on that comes closest.
            size_t closest = next;
            for (size_t j = next; j < seen.size(); ++j) {
                // Strictly fewer, so the earliest screen wins a tie.
                if (differences(screen, seen[j].screen).size() <
                    differences(screen, seen[closest].screen).size()) {
                    closest = j;
                }
            }
            std::string listed;
            const std::vector<std::string> cells = differences(screen, seen[closest].screen);
            // Lists at most eight differences; the message still gives the full count.
            for (size_t k = 0; k < cells.size() && k < 8; ++k) {
                listed += "  " + cells[k] + "\n";
            }
            // FAIL() returns from the function, so only the first unmatched snapshot is reported.
            FAIL() << emulator << " snapshot " << i << " is not among the simulated PC's screens "
                   << "from its screen " << next << " on:\n"
                   << describe(screen) << "closest, the simulated PC's screen " << closest
                   << " at tick " << seen[closest].tick << ", differs in " << cells.size()
                   << " places (" << emulator << " first):\n"
                   << listed << describe(seen[closest].screen);
        }
        next = found;
    }
}

}  // namespace emulator_screens
