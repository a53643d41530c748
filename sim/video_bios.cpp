#include "sim/video_bios.h"

#include "sim/bios_data_area.h"

namespace sim {

namespace {

constexpr VideoModeInfo MODES[] = {
    {0x00, 40, 25, true, 0xB800, 0x0800, 0x0800},  {0x01, 40, 25, true, 0xB800, 0x0800, 0x0800},
    {0x02, 80, 25, true, 0xB800, 0x1000, 0x1000},  {0x03, 80, 25, true, 0xB800, 0x1000, 0x1000},
    {0x04, 40, 25, false, 0xB800, 0x4000, 0x4000}, {0x05, 40, 25, false, 0xB800, 0x4000, 0x4000},
    {0x06, 80, 25, false, 0xB800, 0x4000, 0x4000}, {0x07, 80, 25, true, 0xB000, 0x1000, 0x1000},
    {0x40, 80, 50, false, 0xB800, 0x8000, 0x8000}, {0x48, 80, 50, false, 0xB800, 0x8000, 0x8000},
};

constexpr uint8_t NO_CLEAR = 0x80;  // bit 7 of AL in service 00h
constexpr uint8_t TEXT_BLANK_ATTRIBUTE = 0x07;
// The text buffer a mode set clears: four 80-column pages.
constexpr uint32_t TEXT_CLEAR_BYTES = VIDEO_PAGES * 0x1000;

uint8_t low(uint16_t value) {
    return static_cast<uint8_t>(value);
}
uint8_t high(uint16_t value) {
    return static_cast<uint8_t>(value >> 8);
}

}  // namespace

const VideoModeInfo* video_mode_info(uint8_t mode) {
    for (const VideoModeInfo& info : MODES) {
        if (info.mode == mode) {
            return &info;
        }
    }
    return nullptr;
}

VideoBios::VideoBios(Memory& memory, Trace& trace, DisplayEvents& events)
    : memory_(memory), trace_(trace), events_(events) {}

void VideoBios::power_on(uint8_t mode, uint8_t page) {
    const VideoModeInfo* info = video_mode_info(mode & 0x7F);
    apply_mode(info != nullptr ? *info : *video_mode_info(3), true);
    // A program that set a mode with bit 7 left the BIOS reporting it.
    if (info != nullptr && (mode & NO_CLEAR) != 0) {
        memory_.write_raw(
            bda::at(bda::VIDEO_INFO),
            static_cast<uint8_t>(memory_.read_raw(bda::at(bda::VIDEO_INFO)) | NO_CLEAR));
    }
    if (page < VIDEO_PAGES) {
        pc::Registers regs;
        regs.set_al(page);
        select_page(regs);
    }
    // The boot leaves the equipment word telling colour or monochrome.
    const uint16_t equipment = memory_.read_raw_word(bda::at(bda::EQUIPMENT));
    const uint16_t video_bits = current().mode == 7 ? 0x30 : 0x20;
    memory_.write_raw_word(bda::at(bda::EQUIPMENT),
                           static_cast<uint16_t>((equipment & ~0x30u) | video_bits));
}

void VideoBios::service(pc::Registers& regs) {
    if (regs.ah() != 0x03 && regs.ah() != 0x0F) {
        events_.display_changed();
    }
    switch (regs.ah()) {
        case 0x00:
            set_mode(regs);
            break;
        case 0x01:
            set_cursor_shape(regs);
            break;
        case 0x02:
            set_cursor_position(regs);
            break;
        case 0x03:
            get_cursor_position(regs);
            break;
        case 0x05:
            select_page(regs);
            break;
        case 0x06:
            scroll(regs, true);
            break;
        case 0x07:
            scroll(regs, false);
            break;
        case 0x09:
            write_character(regs);
            break;
        case 0x0E:
            teletype_service(regs);
            break;
        case 0x0F:
            get_mode(regs);
            break;
        default:
            trace_.unsupported("int 10h service " + hex_byte(regs.ah()));
            break;
    }
}

const VideoModeInfo& VideoBios::current() const {
    const VideoModeInfo* info = video_mode_info(memory_.read_raw(bda::at(bda::VIDEO_MODE)));
    return info != nullptr ? *info : *video_mode_info(3);
}

uint8_t VideoBios::mode() const {
    return static_cast<uint8_t>(memory_.read_raw(bda::at(bda::VIDEO_MODE)) |
                                (memory_.read_raw(bda::at(bda::VIDEO_INFO)) & NO_CLEAR));
}

uint8_t VideoBios::active_page() const {
    return memory_.read_raw(bda::at(bda::ACTIVE_PAGE));
}

uint16_t VideoBios::cursor_shape() const {
    return memory_.read_raw_word(bda::at(bda::CURSOR_SHAPE));
}

uint8_t VideoBios::columns() const {
    return current().columns;
}
uint8_t VideoBios::rows() const {
    return current().rows;
}

uint8_t VideoBios::cursor_column(uint8_t page) const {
    return memory_.read_raw(bda::at(static_cast<uint16_t>(bda::CURSOR_POSITIONS + 2 * (page & 7))));
}

uint8_t VideoBios::cursor_row(uint8_t page) const {
    return memory_.read_raw(
        bda::at(static_cast<uint16_t>(bda::CURSOR_POSITIONS + 2 * (page & 7) + 1)));
}

void VideoBios::put_cursor(uint8_t page, uint8_t column, uint8_t row) {
    const uint16_t slot = static_cast<uint16_t>(bda::CURSOR_POSITIONS + 2 * (page & 7));
    memory_.write_raw(bda::at(slot), column);
    memory_.write_raw(bda::at(static_cast<uint16_t>(slot + 1)), row);
}

Cell VideoBios::cell(uint8_t page, unsigned column, unsigned row) const {
    const VideoModeInfo& info = current();
    const unsigned index = row * info.columns + column;
    if (!info.text) {
        return graphics_cells_[page][index];
    }
    const uint32_t address =
        physical_address(info.segment, static_cast<uint16_t>(page * info.page_size + 2 * index));
    return Cell{memory_.read(address), memory_.read(address + 1)};
}

void VideoBios::put_cell(uint8_t page, unsigned column, unsigned row, Cell value) {
    const VideoModeInfo& info = current();
    const unsigned index = row * info.columns + column;
    if (!info.text) {
        graphics_cells_[page][index] = value;
        return;
    }
    const uint32_t address =
        physical_address(info.segment, static_cast<uint16_t>(page * info.page_size + 2 * index));
    memory_.write(address, value.character);
    memory_.write(address + 1, value.attribute);
}

Screen VideoBios::page_screen(uint8_t page) const {
    const VideoModeInfo& info = current();
    Screen screen;
    screen.columns = info.columns;
    screen.rows = info.rows;
    screen.mode = info.mode;
    page &= VIDEO_PAGES - 1;
    const unsigned cells = unsigned{info.columns} * info.rows;
    if (info.text) {
        screen.cells.resize(cells);
        const uint32_t base =
            physical_address(info.segment, static_cast<uint16_t>(page * info.page_size));
        for (unsigned i = 0; i < cells; ++i) {
            const uint32_t address = base + 2 * i;
            screen.cells[i] = Cell{memory_.read(address), memory_.read(address + 1)};
        }
    } else {
        screen.cells = graphics_cells_[page];
    }
    screen.cursor_column = cursor_column(page);
    screen.cursor_row = cursor_row(page);
    screen.cursor_visible = (high(cursor_shape()) & CURSOR_HIDDEN_BIT) == 0;
    return screen;
}

void VideoBios::apply_mode(const VideoModeInfo& info, bool clear) {
    memory_.write_raw(bda::at(bda::VIDEO_MODE), info.mode);
    memory_.write_raw_word(bda::at(bda::VIDEO_COLUMNS), info.columns);
    memory_.write_raw_word(bda::at(bda::VIDEO_PAGE_SIZE), info.regen_size);
    memory_.write_raw_word(bda::at(bda::VIDEO_PAGE_START), 0);
    for (uint8_t page = 0; page < 8; ++page) {
        put_cursor(page, 0, 0);
    }
    memory_.write_raw_word(bda::at(bda::CURSOR_SHAPE),
                           info.mode == 7 ? CURSOR_SHAPE_MONO : CURSOR_SHAPE_COLOUR);
    memory_.write_raw(bda::at(bda::ACTIVE_PAGE), 0);
    memory_.write_raw_word(bda::at(bda::CRTC_PORT), info.mode == 7 ? 0x03B4 : 0x03D4);
    memory_.write_raw(bda::at(bda::VIDEO_ROWS_MINUS_ONE), static_cast<uint8_t>(info.rows - 1));
    const uint8_t video_info = memory_.read_raw(bda::at(bda::VIDEO_INFO));
    memory_.write_raw(
        bda::at(bda::VIDEO_INFO),
        static_cast<uint8_t>(clear ? (video_info & ~NO_CLEAR) : (video_info | NO_CLEAR)));

    const size_t cells = size_t{info.columns} * info.rows;
    for (auto& buffer : graphics_cells_) {
        if (clear || buffer.size() != cells) {
            buffer.assign(cells, Cell{' ', 0x00});
        }
    }
    if (!clear) {
        return;
    }
    if (info.text) {
        const uint32_t base = physical_address(info.segment, 0);
        for (uint32_t offset = 0; offset < TEXT_CLEAR_BYTES; offset += 2) {
            memory_.write(base + offset, ' ');
            memory_.write(base + offset + 1, TEXT_BLANK_ATTRIBUTE);
        }
    } else {
        const uint32_t base = physical_address(info.segment, 0);
        for (uint32_t offset = 0; offset < info.regen_size; ++offset) {
            memory_.write(base + offset, 0x00);
        }
    }
}

void VideoBios::set_mode(pc::Registers& regs) {
    events_.before_mode_set();
    const VideoModeInfo* info = video_mode_info(regs.al() & ~NO_CLEAR);
    if (info == nullptr) {
        return;  // a mode this adapter cannot show: the BIOS leaves everything as it was
    }
    apply_mode(*info, (regs.al() & NO_CLEAR) == 0);
}

void VideoBios::set_cursor_shape(pc::Registers& regs) {
    memory_.write_raw_word(bda::at(bda::CURSOR_SHAPE), regs.cx);
}

void VideoBios::set_cursor_hidden(bool hidden) {
    uint16_t shape = cursor_shape();
    shape = static_cast<uint16_t>(hidden ? (shape | (CURSOR_HIDDEN_BIT << 8))
                                         : (shape & ~(CURSOR_HIDDEN_BIT << 8)));
    memory_.write_raw_word(bda::at(bda::CURSOR_SHAPE), shape);
}

void VideoBios::set_cursor_position(pc::Registers& regs) {
    if (regs.bh() > 7) {
        return;
    }
    put_cursor(regs.bh(), regs.dl(), regs.dh());
}

void VideoBios::get_cursor_position(pc::Registers& regs) {
    const uint8_t page = regs.bh() & 7;
    regs.set_dl(cursor_column(page));
    regs.set_dh(cursor_row(page));
    regs.cx = cursor_shape();
}

void VideoBios::select_page(pc::Registers& regs) {
    const uint8_t page = regs.al();
    if (page >= VIDEO_PAGES) {
        return;
    }
    memory_.write_raw(bda::at(bda::ACTIVE_PAGE), page);
    memory_.write_raw_word(bda::at(bda::VIDEO_PAGE_START),
                           static_cast<uint16_t>(page * current().page_size));
}

void VideoBios::scroll_rect(uint8_t page, unsigned top, unsigned left, unsigned bottom,
                            unsigned right, unsigned lines, uint8_t attribute, bool up) {
    const unsigned height = bottom - top + 1;
    if (lines == 0 || lines >= height) {
        lines = height;
    }
    const Cell blank{' ', attribute};
    for (unsigned i = 0; i < height; ++i) {
        const unsigned row = up ? top + i : bottom - i;
        const bool from_inside = i + lines < height;
        const unsigned source = up ? row + lines : row - lines;
        for (unsigned column = left; column <= right; ++column) {
            put_cell(page, column, row, from_inside ? cell(page, column, source) : blank);
        }
    }
    events_.screen_drawn();
}

void VideoBios::scroll(pc::Registers& regs, bool up) {
    const VideoModeInfo& info = current();
    const unsigned top = regs.ch();
    const unsigned left = regs.cl();
    const unsigned bottom = regs.dh() < info.rows ? regs.dh() : info.rows - 1u;
    const unsigned right = regs.dl() < info.columns ? regs.dl() : info.columns - 1u;
    if (top > bottom || left > right) {
        return;
    }
    scroll_rect(active_page(), top, left, bottom, right, regs.al(), regs.bh(), up);
}

void VideoBios::write_character(pc::Registers& regs) {
    const uint8_t page = regs.bh();
    if (page >= VIDEO_PAGES || regs.cx == 0) {
        return;
    }
    const VideoModeInfo& info = current();
    const unsigned cells = unsigned{info.columns} * info.rows;
    unsigned index = cursor_row(page) * info.columns + cursor_column(page);
    for (unsigned n = 0; n < regs.cx && index < cells; ++n, ++index) {
        put_cell(page, index % info.columns, index / info.columns, Cell{regs.al(), regs.bl()});
    }
    events_.screen_drawn();
}

void VideoBios::teletype_service(pc::Registers& regs) {
    teletype(regs.al(), regs.bl());
}

void VideoBios::teletype(uint8_t character, uint8_t colour) {
    const VideoModeInfo& info = current();
    const uint8_t page = active_page();
    unsigned column = cursor_column(page);
    unsigned row = cursor_row(page);
    if (column >= info.columns) {
        column = info.columns - 1u;
    }
    if (row >= info.rows) {
        row = info.rows - 1u;
    }
    bool line_feed = false;
    switch (character) {
        case 0x07:
            events_.bell();
            return;
        case 0x08:
            if (column > 0) {
                --column;
            }
            break;
        case 0x0D:
            column = 0;
            break;
        case 0x0A:
            line_feed = true;
            break;
        default: {
            // Text modes keep the cell's attribute; graphics modes draw in the colour.
            const uint8_t attribute = info.text ? cell(page, column, row).attribute : colour;
            put_cell(page, column, row, Cell{character, attribute});
            events_.screen_drawn();
            if (++column >= info.columns) {
                column = 0;
                line_feed = true;
            }
            break;
        }
    }
    if (line_feed && ++row >= info.rows) {
        row = info.rows - 1u;
        // The new line takes the attribute found at the cursor, as the BIOS does.
        const uint8_t attribute = info.text ? cell(page, column, row).attribute : uint8_t{0};
        scroll_rect(page, 0, 0, info.rows - 1u, info.columns - 1u, 1, attribute, true);
    }
    put_cursor(page, static_cast<uint8_t>(column), static_cast<uint8_t>(row));
}

void VideoBios::clear_active_page() {
    const VideoModeInfo& info = current();
    scroll_rect(active_page(), 0, 0, info.rows - 1u, info.columns - 1u, 0, TEXT_BLANK_ATTRIBUTE,
                true);
    put_cursor(active_page(), 0, 0);
}

void VideoBios::get_mode(pc::Registers& regs) {
    regs.set_al(mode());
    regs.set_ah(low(memory_.read_raw_word(bda::at(bda::VIDEO_COLUMNS))));
    regs.set_bh(active_page());
}

}  // namespace sim
