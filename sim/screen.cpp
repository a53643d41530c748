#include "sim/screen.h"

namespace sim {

std::string Screen::row_text(unsigned row) const {
    std::string text;
    size_t kept = 0;
    for (unsigned column = 0; column < columns; ++column) {
        const uint8_t code = at(column, row).character;
        text += cp437_to_utf8(code);
        if (code != ' ' && code != 0x00) {
            kept = text.size();
        }
    }
    text.resize(kept);
    return text;
}

std::string Screen::text() const {
    std::string all;
    for (unsigned row = 0; row < rows; ++row) {
        all += row_text(row);
        all += '\n';
    }
    return all;
}

namespace {
// What the operator can tell apart: a hidden cursor's place is not seen.
bool look_the_same(const Screen& a, const Screen& b) {
    if (a.columns != b.columns || a.rows != b.rows || !(a.cells == b.cells) ||
        a.cursor_visible != b.cursor_visible) {
        return false;
    }
    return !a.cursor_visible ||
           (a.cursor_column == b.cursor_column && a.cursor_row == b.cursor_row);
}
}  // namespace

void ScreenHistory::remember(const Screen& visible, uint64_t tick) {
    if (newest_ && look_the_same(*newest_, visible)) {
        return;
    }
    newest_ = visible;
    const SeenScreen seen{tick, visible};
    if (listener_ != nullptr) {
        listener_->screen_seen(seen);
    }
    if (keep_) {
        seen_.push_back(seen);
    }
}

void ScreenHistory::time_passed(const Screen& visible, uint64_t tick) {
    remember(visible, tick);
}

void ScreenHistory::before_mode_set(const Screen& visible, uint64_t tick) {
    remember(visible, tick);
    if (fresh_output_) {
        before_last_mode_set_ = visible;
        fresh_output_ = false;
    }
}

Screen ScreenHistory::last_seen(const Screen& visible) const {
    if (fresh_output_ || !before_last_mode_set_) {
        return visible;
    }
    return *before_last_mode_set_;
}

}  // namespace sim
