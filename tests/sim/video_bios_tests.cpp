// The BIOS video service.
#include <gtest/gtest.h>

#include "sim/machine.h"
#include "sim_test_support.h"

namespace {

using sim::Cell;
using sim::Machine;
using sim::MachineConfig;
using sim_test::call;
using sim_test::regs_ah;

// Calls interrupt 10h and returns the registers it leaves. AL defaults to 0 for services such as
// 0Fh that take nothing in it.
pc::Registers video(uint8_t ah, uint8_t al = 0) {
    return call(0x10, regs_ah(ah, al));
}

// Column comes before row in the arguments, DL before DH. The page need not be the one on show.
void set_cursor(uint8_t page, uint8_t column, uint8_t row) {
    pc::Registers regs = regs_ah(0x02);
    regs.set_bh(page);
    regs.set_dl(column);
    regs.set_dh(row);
    call(0x10, regs);
}

// Service 09h starts at the given page's own cursor and leaves it there, so callers place the
// cursor first and again for every new position.
void write_chars(uint8_t page, uint8_t character, uint8_t attribute, uint16_t count) {
    pc::Registers regs = regs_ah(0x09, character);
    regs.set_bh(page);
    regs.set_bl(attribute);
    regs.cx = count;
    call(0x10, regs);
}

// Service 0Eh takes one character per call and moves the cursor itself, unlike write_chars().
void teletype(const std::string& text) {
    for (char c : text) {
        call(0x10, regs_ah(0x0E, static_cast<uint8_t>(c)));
    }
}

// AH chooses the direction, 06h up and 07h down. Both corners belong to the window, so rows 4 to
// 24 are 21 rows. The attribute colours only the blanked cells; moved cells keep their own.
pc::Registers scroll(uint8_t ah, uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left,
                     uint8_t bottom, uint8_t right) {
    pc::Registers regs = regs_ah(ah, lines);
    regs.set_bh(attribute);
    regs.set_ch(top);
    regs.set_cl(left);
    regs.set_dh(bottom);
    regs.set_dl(right);
    return call(0x10, regs);
}

// Fills rows 0..rows-1 of page 0 with a letter per row, 'A' on row 0.
void letter_rows(unsigned rows) {
    // An 80-character run fills the whole row without moving the cursor, hence the set_cursor()
    // for each row. With 25 rows the last letter is 'Y'.
    for (uint8_t row = 0; row < rows; ++row) {
        set_cursor(0, 0, row);
        write_chars(0, static_cast<uint8_t>('A' + row), 0x07, 80);
    }
}

TEST(VideoPowerOn, ShowsThePromptInTheStartModeWithTheCursorBelow) {
    MachineConfig config;
    config.command_tail = " SA /x";
    Machine machine(config);
    const sim::Screen screen = machine.visible_screen();
    // The tail follows the program name directly; the space between them is the tail's own first
    // character.
    EXPECT_EQ(screen.row_text(0), "C:\\>COPTEST SA /x");
    EXPECT_EQ(screen.row_text(1), "");
    EXPECT_EQ(screen.cursor_row, 1);
    EXPECT_EQ(screen.cursor_column, 0);
    EXPECT_EQ(machine.video_mode(), 3);
    EXPECT_TRUE(machine.trace().empty());  // power-on is not the program's doing
}

TEST(VideoPowerOn, StartsOnTheConfiguredModeAndPage) {
    MachineConfig config;
    config.start_video_mode = 7;
    config.start_video_page = 2;
    Machine machine(config);
    const pc::Registers mode = video(0x0F);
    EXPECT_EQ(mode.al(), 7);
    EXPECT_EQ(mode.ah(), 80);
    EXPECT_EQ(mode.bh(), 2);
    // Mode 7 has its own cursor shape, 0B0Ch, where the other modes checked in these tests get
    // 0607h.
    EXPECT_EQ(machine.cursor_shape(), 0x0B0C);
    EXPECT_EQ(machine.visible_screen().row_text(0), "C:\\>COPTEST");
    EXPECT_EQ(machine.visible_screen().mode, 7);  // screenshots draw it monochrome
    // The prompt is written to the start page only, so page 0 stays blank.
    EXPECT_EQ(machine.page_screen(0).row_text(0), "");
    // Mode 7 keeps its cells at B000:0000, page 2 at 2 * 4096.
    EXPECT_EQ(machine.read_physical(0xB0000 + 2 * 4096), 'C');
}

TEST(VideoModeSet, SelectsPageZeroHomesCursorsSetsTheShapeAndClears) {
    Machine machine;
    // Page, two cursors and shape are all moved off their defaults first, so that the mode set has
    // something to reset.
    video(0x05, 1);
    set_cursor(1, 5, 5);
    set_cursor(3, 7, 7);
    video(0x01);  // shape from CX = 0
    video(0x00, 0x01);
    pc::Registers mode = video(0x0F);
    EXPECT_EQ(mode.al(), 1);
    EXPECT_EQ(mode.ah(), 40);
    EXPECT_EQ(machine.visible_screen().mode, 1);
    EXPECT_EQ(mode.bh(), 0);
    EXPECT_EQ(machine.cursor_shape(), 0x0607);
    // All four pages must be homed, not just the one on show. DX holds row and column together, so
    // 0 means the top left corner.
    for (uint8_t page = 0; page < 4; ++page) {
        pc::Registers regs = regs_ah(0x03);
        regs.set_bh(page);
        regs = call(0x10, regs);
        EXPECT_EQ(regs.dx, 0) << "page " << int(page);
    }
    const sim::Screen screen = machine.visible_screen();
    EXPECT_EQ(screen.columns, 40);
    EXPECT_EQ(screen.rows, 25);
    // text() drops trailing blanks and ends each row with a newline, so 25 blank rows come out as
    // 25 newlines.
    EXPECT_EQ(screen.text(), std::string(25, '\n'));
    EXPECT_EQ(screen.at(0, 0), (Cell{' ', 0x07}));

    video(0x00, 0x07);
    EXPECT_EQ(machine.cursor_shape(), 0x0B0C);
}

TEST(VideoModeSet, BitSevenKeepsTheScreenAndIsReportedBack) {
    Machine machine;
    // 83h is mode 3 with bit 7 set. The prompt survives this call, and the plain 03h further down
    // clears it.
    video(0x00, 0x83);
    EXPECT_EQ(video(0x0F).al(), 0x83);
    EXPECT_EQ(machine.video_mode(), 0x83);
    EXPECT_EQ(machine.visible_screen().row_text(0), "C:\\>COPTEST");
    EXPECT_EQ(machine.visible_screen().cursor_row, 0);  // homed all the same
    video(0x00, 0x03);
    EXPECT_EQ(video(0x0F).al(), 0x03);
    EXPECT_EQ(machine.visible_screen().row_text(0), "");
}

TEST(VideoModeSet, AnUnsupportedModeIsIgnored) {
    Machine machine;
    // A mode set that took effect would go back to page 0, so finding page 2 afterwards shows that
    // the call changed nothing.
    video(0x05, 2);
    video(0x00, 0x13);
    const pc::Registers mode = video(0x0F);
    EXPECT_EQ(mode.al(), 3);
    EXPECT_EQ(mode.bh(), 2);
    // The mode is refused silently: the trace gets no report, unlike an unknown service number.
    EXPECT_TRUE(sim_test::unsupported(machine).empty());
}

TEST(VideoModeSet, GraphicsModesKeepCellsOfTheirSize) {
    struct Row {
        uint8_t mode;
        uint8_t columns;
        uint8_t rows;
    };
    for (const Row row :
         {Row{0x04, 40, 25}, Row{0x05, 40, 25}, Row{0x06, 80, 25}, Row{0x40, 80, 50},
          Row{0x48, 80, 50}, Row{0x00, 40, 25}, Row{0x02, 80, 25}}) {
        SCOPED_TRACE(int(row.mode));
        Machine machine;
        video(0x00, row.mode);
        EXPECT_EQ(video(0x0F).ah(), row.columns);
        // Only one cell is left from here, so the run of 5 writes one 'Z' and drops the other
        // four.
        set_cursor(0, static_cast<uint8_t>(row.columns - 1), static_cast<uint8_t>(row.rows - 1));
        write_chars(0, 'Z', 0x0F, 5);  // stops at the end of the page
        const sim::Screen screen = machine.visible_screen();
        ASSERT_EQ(screen.columns, row.columns);
        ASSERT_EQ(screen.rows, row.rows);
        EXPECT_EQ(screen.at(row.columns - 1, row.rows - 1), (Cell{'Z', 0x0F}));
        EXPECT_EQ(screen.at(row.columns - 2, row.rows - 1).character, ' ');
    }
}

TEST(VideoCursor, ShapeAndPerPageCursorsRoundTrip) {
    Machine machine;
    pc::Registers shape = regs_ah(0x01);
    shape.cx = 0x2607;
    call(0x10, shape);
    EXPECT_EQ(machine.cursor_shape(), 0x2607);
    EXPECT_FALSE(machine.visible_screen().cursor_visible);
    set_cursor(0, 10, 3);
    set_cursor(2, 79, 24);
    // Page 2 is asked about while page 0 is on show. Positions belong to a page, but the shape in
    // CX is shared by all.
    pc::Registers query = regs_ah(0x03);
    query.set_bh(2);
    query = call(0x10, query);
    EXPECT_EQ(query.dl(), 79);
    EXPECT_EQ(query.dh(), 24);
    EXPECT_EQ(query.cx, 0x2607);
    query.set_bh(0);
    query = call(0x10, query);
    EXPECT_EQ(query.dl(), 10);
    EXPECT_EQ(query.dh(), 3);
}

TEST(VideoPages, SelectZeroToThreeAndIgnoreOthers) {
    Machine machine;
    video(0x05, 3);
    EXPECT_EQ(machine.active_page(), 3);
    video(0x05, 4);
    EXPECT_EQ(machine.active_page(), 3);
    // Pages are 4096 bytes apart in an 80-column mode.
    set_cursor(3, 2, 1);
    write_chars(3, 'Q', 0x1E, 1);
    // A cell is two bytes, character and then attribute. Row 1, column 2 is cell 82, so byte 164
    // of page 3.
    const uint32_t cell = 0xB8000 + 3 * 4096 + (1 * 80 + 2) * 2;
    EXPECT_EQ(machine.read_physical(cell), 'Q');
    EXPECT_EQ(machine.read_physical(cell + 1), 0x1E);
    EXPECT_EQ(machine.visible_screen().at(2, 1), (Cell{'Q', 0x1E}));
    EXPECT_EQ(machine.page_screen(0).at(2, 1).character, ' ');
    // And 2048 apart in a 40-column mode.
    video(0x00, 0x01);
    set_cursor(1, 0, 0);
    write_chars(1, 'W', 0x07, 1);
    // 40 * 25 cells take 2000 bytes, which fit in 2048; 80 columns need 4000, hence the 4096
    // above.
    EXPECT_EQ(machine.read_physical(0xB8000 + 2048), 'W');
}

TEST(VideoWrite, WritesCountCellsWithoutMovingTheCursorAndDrawsEveryCode) {
    Machine machine;
    // Two cells are left on row 5, so the third of the run lands in column 0 of row 6.
    set_cursor(0, 78, 5);
    write_chars(0, 0x07, 0x4F, 3);  // BEL is drawn, and the run wraps onto the next row
    const sim::Screen screen = machine.visible_screen();
    EXPECT_EQ(screen.at(78, 5), (Cell{0x07, 0x4F}));
    EXPECT_EQ(screen.at(79, 5), (Cell{0x07, 0x4F}));
    EXPECT_EQ(screen.at(0, 6), (Cell{0x07, 0x4F}));
    EXPECT_EQ(screen.at(1, 6).character, ' ');
    EXPECT_EQ(screen.cursor_column, 78);
    EXPECT_EQ(screen.cursor_row, 5);
    EXPECT_EQ(machine.bell_count(), 0u);
    // Includes carriage return, line feed and backspace, which teletype output would obey. Here
    // each is stored as a plain cell.
    for (uint8_t code : {0x0D, 0x0A, 0x08, 0x00, 0xFF}) {
        set_cursor(0, 0, 10);
        write_chars(0, code, 0x07, 1);
        EXPECT_EQ(machine.visible_screen().at(0, 10).character, code);
    }
}

TEST(VideoScroll, UpMovesTheWindowAndBlanksTheBottomOnly) {
    Machine machine;
    letter_rows(25);
    // The window layer's scroll: rows 4..24 up one line.
    scroll(0x06, 1, 0x1F, 4, 0, 24, 79);
    const sim::Screen screen = machine.visible_screen();
    for (unsigned row = 0; row < 4; ++row) {
        EXPECT_EQ(screen.at(0, row).character, 'A' + row);
    }
    // Row 4 now shows 'F' from row 5, and row 23 shows 'Y' from row 24. Checking column 79 shows
    // that the full width moved.
    for (unsigned row = 4; row < 24; ++row) {
        EXPECT_EQ(screen.at(79, row).character, 'A' + row + 1) << row;
    }
    EXPECT_EQ(screen.at(0, 24), (Cell{' ', 0x1F}));
    EXPECT_EQ(screen.at(79, 24), (Cell{' ', 0x1F}));
}

TEST(VideoScroll, ARectangleMovesAloneAndDownScrollsTheOtherWay) {
    Machine machine;
    letter_rows(25);
    // Rows 2 to 8 move down two within columns 10 to 19. Rows 2 and 3 turn blank, 'C' goes from
    // row 2 to row 4 and 'G' from row 6 to row 8, while 'H' and 'I' fall off the bottom.
    scroll(0x07, 2, 0x70, 2, 10, 8, 19);
    const sim::Screen screen = machine.visible_screen();
    EXPECT_EQ(screen.at(10, 2), (Cell{' ', 0x70}));
    EXPECT_EQ(screen.at(19, 3), (Cell{' ', 0x70}));
    EXPECT_EQ(screen.at(10, 4).character, 'C');
    EXPECT_EQ(screen.at(10, 8).character, 'G');
    EXPECT_EQ(screen.at(9, 4).character, 'E');   // left of the rectangle
    EXPECT_EQ(screen.at(20, 4).character, 'E');  // right of it
    EXPECT_EQ(screen.at(10, 9).character, 'J');  // below it
}

TEST(VideoScroll, ZeroOrAtLeastTheHeightBlanksTheWholeWindow) {
    // 0 asks for a blank window, 25 is exactly its height and 60 is more than that. All must leave
    // the same result in both directions.
    for (uint8_t lines : {uint8_t{0}, uint8_t{25}, uint8_t{60}}) {
        for (uint8_t ah : {uint8_t{0x06}, uint8_t{0x07}}) {
            // Packs both loop values into one number for a failure message: 25 lines with service
            // 06h reads 2506.
            SCOPED_TRACE(int(lines) * 100 + ah);
            Machine machine;
            letter_rows(25);
            scroll(ah, lines, 0x07, 0, 0, 24, 79);
            EXPECT_EQ(machine.visible_screen().text(), std::string(25, '\n'));
        }
    }
    // A rectangle reaching past the screen is cut at its edge.
    Machine machine;
    letter_rows(25);
    // Corner 200, 200 is cut to row 24, column 79. Row 19, just above the window, keeps its 'T'.
    scroll(0x06, 0, 0x07, 20, 0, 200, 200);
    EXPECT_EQ(machine.visible_screen().row_text(19), std::string(80, 'T'));
    EXPECT_EQ(machine.visible_screen().row_text(24), "");
}

TEST(VideoScroll, ActsOnTheActivePage) {
    Machine machine;
    video(0x05, 1);
    set_cursor(1, 0, 0);
    write_chars(1, 'P', 0x07, 1);
    // The scroll call has no page argument, so it must act on page 1, selected above, and leave
    // the prompt on page 0.
    scroll(0x06, 0, 0x07, 0, 0, 24, 79);
    EXPECT_EQ(machine.page_screen(1).at(0, 0).character, ' ');
    EXPECT_EQ(machine.page_screen(0).row_text(0), "C:\\>COPTEST");
}

TEST(VideoTeletype, HandlesControlsWrapsAndScrollsTheWholePage) {
    Machine machine;
    video(0x00, 0x03);
    // Backspace steps back onto 'b' without erasing it and 'c' replaces it. After the carriage
    // return 'X' replaces 'a', leaving "Xc", and the line feed moves down one row.
    teletype("ab\bc\rX\n");
    sim::Screen screen = machine.visible_screen();
    EXPECT_EQ(screen.row_text(0), "Xc");
    EXPECT_EQ(screen.cursor_row, 1);
    EXPECT_EQ(screen.cursor_column, 1);  // LF keeps the column
    teletype("\a");
    EXPECT_EQ(machine.bell_count(), 1u);
    EXPECT_EQ(machine.visible_screen().cursor_column, 1);

    // Writing in the last cell pushes the cursor past the page, so everything scrolls up one: '!'
    // ends on row 23 and the cursor on the blank row 24.
    set_cursor(0, 79, 24);
    teletype("!");
    screen = machine.visible_screen();
    EXPECT_EQ(screen.cursor_row, 24);
    EXPECT_EQ(screen.cursor_column, 0);
    EXPECT_EQ(screen.row_text(23), std::string(79, ' ') + "!");
    EXPECT_EQ(screen.row_text(24), "");
    EXPECT_EQ(screen.row_text(0), "");  // "Xc" scrolled off the top
}

TEST(VideoService, AnUnknownServiceIsReportedAndReturnsTheRegisters) {
    Machine machine;
    pc::Registers in = regs_ah(0x1A, 0x00);
    // A recognisable BX, so that a service which cleared or filled the register would show.
    in.bx = 0x1234;
    EXPECT_TRUE(sim_test::same_registers(call(0x10, in), in));
    const auto reports = sim_test::unsupported(machine);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("10h"), std::string::npos);
    EXPECT_NE(reports[0].find("1Ah"), std::string::npos);
}

}  // namespace
