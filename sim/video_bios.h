// The ROM BIOS video service (int 10h). Text modes keep their cells in video
// memory (B800:0000, or B000:0000 in mode 7) with the pages one after another;
// the graphics modes keep what was written as character cells of the mode's
// size, which is all the program can observe of them. The mode, the cursors,
// the cursor shape and the active page live in the BIOS data area.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/board_events.h"
#include "sim/machine.h"
#include "sim/memory.h"
#include "sim/trace.h"

namespace sim {

struct VideoModeInfo {
    uint8_t mode = 3;
    uint8_t columns = 80;
    uint8_t rows = 25;
    bool text = true;
    uint16_t segment = 0xB800;   // text modes: where page 0 starts
    uint16_t page_size = 4096;   // text modes: bytes from one page to the next
    uint16_t regen_size = 4096;  // what the BIOS data area reports
};

// Nothing for a mode this BIOS does not set.
const VideoModeInfo* video_mode_info(uint8_t mode);

constexpr unsigned VIDEO_PAGES = 4;
constexpr uint16_t CURSOR_SHAPE_COLOUR = 0x0607;
constexpr uint16_t CURSOR_SHAPE_MONO = 0x0B0C;
constexpr uint8_t CURSOR_HIDDEN_BIT = 0x20;  // in the start line

class VideoBios {
  public:
    VideoBios(Memory& memory, Trace& trace, DisplayEvents& events);

    // Mode and page found at power-on, without telling anyone.
    void power_on(uint8_t mode, uint8_t page);

    // int 10h, AH = service.
    void service(pc::Registers& regs);

    // The parts DOS's console uses directly.
    void teletype(uint8_t character, uint8_t colour);  // on the active page
    void clear_active_page();
    void set_cursor_hidden(bool hidden);

    uint8_t mode() const;  // as service 0Fh reports it, bit 7 included
    uint8_t active_page() const;
    uint16_t cursor_shape() const;
    uint8_t columns() const;
    uint8_t rows() const;
    Screen page_screen(uint8_t page) const;
    Screen visible_screen() const { return page_screen(active_page()); }

  private:
    void set_mode(pc::Registers& regs);
    void set_cursor_shape(pc::Registers& regs);
    void set_cursor_position(pc::Registers& regs);
    void get_cursor_position(pc::Registers& regs);
    void select_page(pc::Registers& regs);
    void scroll(pc::Registers& regs, bool up);
    void write_character(pc::Registers& regs);
    void teletype_service(pc::Registers& regs);
    void get_mode(pc::Registers& regs);

    void apply_mode(const VideoModeInfo& info, bool clear);
    const VideoModeInfo& current() const;
    Cell cell(uint8_t page, unsigned column, unsigned row) const;
    void put_cell(uint8_t page, unsigned column, unsigned row, Cell cell);
    uint8_t cursor_column(uint8_t page) const;
    uint8_t cursor_row(uint8_t page) const;
    void put_cursor(uint8_t page, uint8_t column, uint8_t row);
    void scroll_rect(uint8_t page, unsigned top, unsigned left, unsigned bottom, unsigned right,
                     unsigned lines, uint8_t attribute, bool up);

    Memory& memory_;
    Trace& trace_;
    DisplayEvents& events_;
    // Character cells of the graphics modes, one buffer per page.
    std::array<std::vector<Cell>, VIDEO_PAGES> graphics_cells_;
};

}  // namespace sim
