#include "sim/console_device.h"

namespace sim {

namespace {
constexpr uint8_t ESC = 0x1B;
constexpr uint8_t CONSOLE_ATTRIBUTE = 0x07;
// Longest sequence worth collecting; anything longer is not one we know.
constexpr size_t SEQUENCE_LIMIT = 16;

bool is_parameter(uint8_t byte) {
    return (byte >= '0' && byte <= '9') || byte == ';';
}
bool is_final(uint8_t byte) {
    return byte >= 0x40 && byte <= 0x7E;
}
}  // namespace

ConsoleDevice::ConsoleDevice(VideoBios* video, DisplayEvents& events)
    : video_(video), events_(events) {
    display_.cells.assign(size_t{display_.columns} * display_.rows, Cell{' ', CONSOLE_ATTRIBUTE});
}

void ConsoleDevice::write(uint8_t byte) {
    output_.push_back(static_cast<char>(byte));
    feed(byte);
}

void ConsoleDevice::feed(uint8_t byte) {
    if (pending_.empty()) {
        if (byte == ESC) {
            pending_.push_back(static_cast<char>(byte));
        } else {
            draw(byte);
        }
        return;
    }
    if (pending_.size() == 1) {
        if (byte == '[') {
            pending_.push_back('[');
            return;
        }
    } else if (is_parameter(byte) && pending_.size() < SEQUENCE_LIMIT) {
        pending_.push_back(static_cast<char>(byte));
        return;
    } else if (is_final(byte)) {
        pending_.push_back(static_cast<char>(byte));
        const std::string sequence = pending_;
        pending_.clear();
        interpret(sequence);
        return;
    }
    // Not a sequence after all: what was held back is drawn as it came.
    flush_pending();
    feed(byte);
}

void ConsoleDevice::flush_pending() {
    const std::string bytes = pending_;
    pending_.clear();
    for (char byte : bytes) {
        draw(static_cast<uint8_t>(byte));
    }
}

void ConsoleDevice::interpret(const std::string& sequence) {
    const std::string body = sequence.substr(2);
    if (body == "2J") {
        if (video_ != nullptr) {
            video_->clear_active_page();
        } else {
            display_.cells.assign(display_.cells.size(), Cell{' ', CONSOLE_ATTRIBUTE});
            display_.cursor_column = 0;
            display_.cursor_row = 0;
            events_.screen_drawn();
        }
    } else if (body == "3;3z" || body == "3;4z") {
        const bool hidden = body == "3;4z";
        if (video_ != nullptr) {
            video_->set_cursor_hidden(hidden);
        }
        display_.cursor_visible = !hidden;
        events_.display_changed();
    }
    // Any other complete sequence is swallowed, as a console driver does with
    // sequences it does not know.
}

void ConsoleDevice::draw(uint8_t byte) {
    events_.display_changed();  // at the least the cursor moves
    if (video_ != nullptr) {
        video_->teletype(byte, CONSOLE_ATTRIBUTE);
        return;
    }
    switch (byte) {
        case 0x07:
            events_.bell();
            return;
        case 0x08:
            if (display_.cursor_column > 0) {
                --display_.cursor_column;
            }
            return;
        case 0x0D:
            display_.cursor_column = 0;
            return;
        case 0x0A:
            line_feed();
            return;
        default:
            break;
    }
    display_.cells[display_.cursor_row * display_.columns + display_.cursor_column] =
        Cell{byte, CONSOLE_ATTRIBUTE};
    events_.screen_drawn();
    if (++display_.cursor_column >= display_.columns) {
        display_.cursor_column = 0;
        line_feed();
    }
}

void ConsoleDevice::line_feed() {
    if (display_.cursor_row + 1 < display_.rows) {
        ++display_.cursor_row;
        return;
    }
    const size_t columns = display_.columns;
    display_.cells.erase(display_.cells.begin(),
                         display_.cells.begin() + static_cast<long>(columns));
    display_.cells.insert(display_.cells.end(), columns, Cell{' ', CONSOLE_ATTRIBUTE});
    events_.screen_drawn();
}

void ConsoleDevice::show_text(const std::string& text) {
    for (char byte : text) {
        draw(static_cast<uint8_t>(byte));
    }
}

}  // namespace sim
