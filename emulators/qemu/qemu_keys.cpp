/*
 * Turns a BIOS key, a scan code with its character, into the key names QEMU is told to press. One
 * constant table of the US layout holds the mapping; the lookup picks a row by scan code and then
 * lets the character decide between the bare key and the key with shift. It keeps no state, and a
 * pair the table cannot produce gives nothing rather than a near match.
 */
#include "emulators/qemu/qemu_keys.h"

#include <iterator>

namespace qemu {

namespace {

// Scan codes must stay unique among the rows, since the lookup stops at the first match; a qcode
// may repeat, as f11 does under 57h and 85h.
struct KeyCap {
    uint8_t scan;
    const char* qcode;
    char plain;    // 0: a key without a character (its character code is 00h)
    char shifted;  // 0: none, or the same as plain
};

// The US layout, by the scan code the BIOS gives; F11 and F12 by the codes
// of the extended keyboard service and of the keyboard itself.
constexpr KeyCap KEY_CAPS[] = {
    {0x01, "esc", 0x1B, 0},
    {0x02, "1", '1', '!'},
    {0x03, "2", '2', '@'},
    {0x04, "3", '3', '#'},
    {0x05, "4", '4', '$'},
    {0x06, "5", '5', '%'},
    {0x07, "6", '6', '^'},
    {0x08, "7", '7', '&'},
    {0x09, "8", '8', '*'},
    {0x0A, "9", '9', '('},
    {0x0B, "0", '0', ')'},
    {0x0C, "minus", '-', '_'},
    {0x0D, "equal", '=', '+'},
    {0x0E, "backspace", 0x08, 0},
    {0x0F, "tab", 0x09, 0},
    {0x10, "q", 'q', 'Q'},
    {0x11, "w", 'w', 'W'},
    {0x12, "e", 'e', 'E'},
    {0x13, "r", 'r', 'R'},
    {0x14, "t", 't', 'T'},
    {0x15, "y", 'y', 'Y'},
    {0x16, "u", 'u', 'U'},
    {0x17, "i", 'i', 'I'},
    {0x18, "o", 'o', 'O'},
    {0x19, "p", 'p', 'P'},
    {0x1A, "bracket_left", '[', '{'},
    {0x1B, "bracket_right", ']', '}'},
    {0x1C, "ret", 0x0D, 0},
    {0x1E, "a", 'a', 'A'},
    {0x1F, "s", 's', 'S'},
    {0x20, "d", 'd', 'D'},
    {0x21, "f", 'f', 'F'},
    {0x22, "g", 'g', 'G'},
    {0x23, "h", 'h', 'H'},
    {0x24, "j", 'j', 'J'},
    {0x25, "k", 'k', 'K'},
    {0x26, "l", 'l', 'L'},
    {0x27, "semicolon", ';', ':'},
    {0x28, "apostrophe", '\'', '"'},
    {0x29, "grave_accent", '`', '~'},
    {0x2B, "backslash", '\\', '|'},
    {0x2C, "z", 'z', 'Z'},
    {0x2D, "x", 'x', 'X'},
    {0x2E, "c", 'c', 'C'},
    {0x2F, "v", 'v', 'V'},
    {0x30, "b", 'b', 'B'},
    {0x31, "n", 'n', 'N'},
    {0x32, "m", 'm', 'M'},
    {0x33, "comma", ',', '<'},
    {0x34, "dot", '.', '>'},
    {0x35, "slash", '/', '?'},
    {0x39, "spc", ' ', 0},
    {0x3B, "f1", 0, 0},
    {0x3C, "f2", 0, 0},
    {0x3D, "f3", 0, 0},
    {0x3E, "f4", 0, 0},
    {0x3F, "f5", 0, 0},
    {0x40, "f6", 0, 0},
    {0x41, "f7", 0, 0},
    {0x42, "f8", 0, 0},
    {0x43, "f9", 0, 0},
    {0x44, "f10", 0, 0},
    {0x57, "f11", 0, 0},
    {0x58, "f12", 0, 0},
    {0x85, "f11", 0, 0},
    {0x86, "f12", 0, 0},
};

}  // namespace

std::optional<std::vector<std::string>> qcodes_of(const dosbox::Key& key) {
    for (const KeyCap& cap : KEY_CAPS) {
        if (cap.scan != key.scan) {
            continue;
        }
        const char character = static_cast<char>(key.character);
        // F1 (3Bh with character 0) matches its plain 0 here and is pressed alone.
        if (character == cap.plain) {
            return std::vector<std::string>{cap.qcode};
        }
        // Scan code 1Eh with 'A' misses plain 'a' and gives shift and a. The test for 0 keeps the
        // space bar with character 0 from passing as shift and space.
        if (cap.shifted != 0 && character == cap.shifted) {
            return std::vector<std::string>{"shift", cap.qcode};
        }
        // No other row has this scan code, so the search ends: 1Eh with character 01h gives
        // nothing.
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace qemu
