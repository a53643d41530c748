/*
 * Unpacks the harness's flat character and attribute byte pairs into a row-by-row list of cells
 * and carries the cursor over.
 */
#include "emulators/dosbox/dosbox_screen.h"

namespace dosbox {

sim::Screen as_sim_screen(const harness::Screen& seen) {
    sim::Screen screen;
    screen.columns = harness::SCREEN_COLUMNS;
    screen.rows = harness::SCREEN_ROWS;
    for (unsigned i = 0; i < harness::SCREEN_COLUMNS * harness::SCREEN_ROWS; ++i) {
        screen.cells.push_back({seen.cells[2 * i], seen.cells[2 * i + 1]});
    }
    screen.cursor_column = seen.cursor_column;
    screen.cursor_row = seen.cursor_row;
    // The start line is the high byte: 0x0607 shows the cursor, 0x2607 hides it.
    screen.cursor_visible = (seen.cursor_shape & 0x2000) == 0;  // bit 5 of the start line
    return screen;
}

}  // namespace dosbox
