#include "sim/console_device.h"

#include <algorithm>

namespace sim {

namespace {
constexpr uint8_t ESC = 0x1B;
constexpr uint8_t CONSOLE_ATTRIBUTE = 0x07;
// Longest sequence worth collecting; anything longer is not one we know.
constexpr size_t SEQUENCE_LIMIT = 32;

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
    const char final = body.back();
    std::vector<unsigned> parameters{0};
    for (char c : body.substr(0, body.size() - 1)) {
        if (c == ';') {
            parameters.push_back(0);
        } else {
            parameters.back() = std::min(parameters.back() * 10 + unsigned(c - '0'), 999u);
        }
    }
    if (body == "2J") {
        if (video_ != nullptr) {
            video_->clear_active_page();
        } else {
            // Like a mode set, the clear ends what the operator saw.
            events_.before_mode_set();
            display_.cells.assign(display_.cells.size(), Cell{' ', attribute_});
            display_.cursor_column = 0;
            display_.cursor_row = 0;
        }
    } else if (body == "3;3z" || body == "3;4z") {
        const bool hidden = body == "3;4z";
        if (video_ != nullptr) {
            video_->set_cursor_hidden(hidden);
        }
        display_.cursor_visible = !hidden;
        events_.display_changed();
    } else if (video_ == nullptr && (final == 'H' || final == 'f') && parameters.size() <= 2) {
        // Missing or zero numbers count as 1; the place is kept on the display.
        const unsigned row = std::max(parameters[0], 1u);
        const unsigned column = parameters.size() > 1 ? std::max(parameters[1], 1u) : 1;
        display_.cursor_row = static_cast<uint8_t>(std::min(row, unsigned{display_.rows}) - 1);
        display_.cursor_column =
            static_cast<uint8_t>(std::min(column, unsigned{display_.columns}) - 1);
        events_.display_changed();
    } else if (video_ == nullptr && final == 'm') {
        set_attributes(parameters);
    }
    // Any other complete sequence is swallowed, as a console driver does with
    // sequences it does not know.
}

void ConsoleDevice::set_attributes(const std::vector<unsigned>& parameters) {
    // ANSI counts colours red, green, blue from bit 0; an attribute blue,
    // green, red.
    auto colour = [](unsigned ansi) {
        return static_cast<uint8_t>(((ansi & 1) << 2) | (ansi & 2) | ((ansi >> 2) & 1));
    };
    for (unsigned p : parameters) {
        if (p == 0) {
            attribute_ = CONSOLE_ATTRIBUTE;
        } else if (p == 1) {
            attribute_ |= 0x08;
        } else if (p == 5) {
            attribute_ |= 0x80;
        } else if (p == 7) {
            attribute_ = static_cast<uint8_t>((attribute_ & 0x88) | 0x70);
        } else if (p >= 30 && p <= 37) {
            attribute_ = static_cast<uint8_t>((attribute_ & 0xF8) | colour(p - 30));
        } else if (p >= 40 && p <= 47) {
            attribute_ = static_cast<uint8_t>((attribute_ & 0x8F) | (colour(p - 40) << 4));
        }
    }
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
        Cell{byte, attribute_};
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
    display_.cells.insert(display_.cells.end(), columns, Cell{' ', attribute_});
    events_.screen_drawn();
}

void ConsoleDevice::show_text(const std::string& text) {
    for (char byte : text) {
        draw(static_cast<uint8_t>(byte));
    }
}

}  // namespace sim
