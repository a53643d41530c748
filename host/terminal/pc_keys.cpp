#include "host/terminal/pc_keys.h"

#include <curses.h>
#include <cstdint>
#include <string>

namespace host {

namespace {

constexpr sim::Key ENTER{0x0D, 0x1C};
constexpr sim::Key ESCAPE{0x1B, 0x01};
constexpr sim::Key BACKSPACE{0x08, 0x0E};
constexpr sim::Key TAB{0x09, 0x0F};

// The scan codes of the keys without a character.
constexpr uint8_t SCAN_F1 = 0x3B;  // F1..F10 follow on
constexpr uint8_t SCAN_F11 = 0x85;
constexpr uint8_t SCAN_F12 = 0x86;

struct ExtendedKey {
    int curses;
    uint8_t scan;
};
constexpr ExtendedKey EXTENDED_KEYS[] = {
    {KEY_UP, 0x48},  {KEY_DOWN, 0x50},  {KEY_LEFT, 0x4B},  {KEY_RIGHT, 0x4D}, {KEY_HOME, 0x47},
    {KEY_END, 0x4F}, {KEY_PPAGE, 0x49}, {KEY_NPAGE, 0x51}, {KEY_IC, 0x52},    {KEY_DC, 0x53},
};

// A printable character with its US scan code, as the key scripts know them.
std::optional<sim::Key> printable(unsigned code) {
    if (code == '@') {
        return sim::Key{'@', 0x03};  // a key script reads "@" as a tick mark
    }
    const std::string item = code == ' ' ? std::string("SPACE") : std::string(1, char(code));
    std::string error;
    const std::optional<sim::KeyScript> script = sim::parse_key_script(item, error);
    if (script && script->typed_ahead.size() == 1 && script->timed.empty()) {
        return script->typed_ahead.front();
    }
    return sim::Key{static_cast<uint8_t>(code), 0};
}

}  // namespace

std::optional<sim::Key> pc_key(bool function_key, unsigned code) {
    if (function_key) {
        const int key = static_cast<int>(code);
        if (key >= KEY_F(1) && key <= KEY_F(10)) {
            return sim::Key{0, static_cast<uint8_t>(SCAN_F1 + (key - KEY_F(1)))};
        }
        if (key == KEY_F(11)) {
            return sim::Key{0, SCAN_F11};
        }
        if (key == KEY_F(12)) {
            return sim::Key{0, SCAN_F12};
        }
        if (key == KEY_ENTER) {
            return ENTER;
        }
        if (key == KEY_BACKSPACE) {
            return BACKSPACE;
        }
        for (const ExtendedKey& e : EXTENDED_KEYS) {
            if (e.curses == key) {
                return sim::Key{0, e.scan};
            }
        }
        return std::nullopt;
    }
    switch (code) {
        case '\r':
        case '\n':
            return ENTER;
        case 0x1B:
            return ESCAPE;
        case 0x08:
        case 0x7F:
            return BACKSPACE;
        case '\t':
            return TAB;
        default:
            break;
    }
    if (code >= 0x20 && code < 0x7F) {
        return printable(code);
    }
    return std::nullopt;
}

}  // namespace host
