// Key scripts: what an operator types, written down for a headless run.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>

#include "sim/machine.h"

namespace sim {

namespace {

// Scan codes of the US keyboard layout, for the printable characters; a
// shifted character comes from the same key as its unshifted one.
struct KeyCap {
    char plain;
    char shifted;
    uint8_t scan;
};
constexpr KeyCap KEY_CAPS[] = {
    {'`', '~', 0x29},  {'1', '!', 0x02},  {'2', '@', 0x03}, {'3', '#', 0x04}, {'4', '$', 0x05},
    {'5', '%', 0x06},  {'6', '^', 0x07},  {'7', '&', 0x08}, {'8', '*', 0x09}, {'9', '(', 0x0A},
    {'0', ')', 0x0B},  {'-', '_', 0x0C},  {'=', '+', 0x0D}, {'q', 'Q', 0x10}, {'w', 'W', 0x11},
    {'e', 'E', 0x12},  {'r', 'R', 0x13},  {'t', 'T', 0x14}, {'y', 'Y', 0x15}, {'u', 'U', 0x16},
    {'i', 'I', 0x17},  {'o', 'O', 0x18},  {'p', 'P', 0x19}, {'[', '{', 0x1A}, {']', '}', 0x1B},
    {'\\', '|', 0x2B}, {'a', 'A', 0x1E},  {'s', 'S', 0x1F}, {'d', 'D', 0x20}, {'f', 'F', 0x21},
    {'g', 'G', 0x22},  {'h', 'H', 0x23},  {'j', 'J', 0x24}, {'k', 'K', 0x25}, {'l', 'L', 0x26},
    {';', ':', 0x27},  {'\'', '"', 0x28}, {'z', 'Z', 0x2C}, {'x', 'X', 0x2D}, {'c', 'C', 0x2E},
    {'v', 'V', 0x2F},  {'b', 'B', 0x30},  {'n', 'N', 0x31}, {'m', 'M', 0x32}, {',', '<', 0x33},
    {'.', '>', 0x34},  {'/', '?', 0x35},
};

std::optional<Key> printable_key(char c) {
    for (const KeyCap& cap : KEY_CAPS) {
        if (cap.plain == c || cap.shifted == c) {
            return Key{static_cast<uint8_t>(c), cap.scan};
        }
    }
    return std::nullopt;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

std::optional<Key> named_key(std::string_view item) {
    const std::string name = upper(item);
    if (name == "ENTER") {
        return Key{0x0D, 0x1C};
    }
    if (name == "ESC") {
        return Key{0x1B, 0x01};
    }
    if (name == "SPACE") {
        return Key{0x20, 0x39};
    }
    if (name.size() >= 2 && name[0] == 'F') {
        unsigned number = 0;
        const char* end = name.data() + name.size();
        const auto [ptr, ec] = std::from_chars(name.data() + 1, end, number);
        if (ec == std::errc{} && ptr == end && name[1] != '0') {
            if (number >= 1 && number <= 10) {
                return Key{0x00, static_cast<uint8_t>(0x3B + number - 1)};
            }
            if (number == 11) {
                return Key{0x00, 0x85};
            }
            if (number == 12) {
                return Key{0x00, 0x86};
            }
        }
    }
    if (name.size() >= 3 && name.size() <= 4 && name[0] == '0' && name[1] == 'X') {
        unsigned value = 0;
        const char* end = name.data() + name.size();
        const auto [ptr, ec] = std::from_chars(name.data() + 2, end, value, 16);
        if (ec == std::errc{} && ptr == end) {
            return Key{static_cast<uint8_t>(value), 0x00};
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<KeyScript> parse_key_script(std::string_view text, std::string& error) {
    KeyScript script;
    std::optional<uint64_t> tick;  // nothing: typed ahead
    size_t position = 0;
    while (position < text.size()) {
        if (std::isspace(static_cast<unsigned char>(text[position]))) {
            ++position;
            continue;
        }
        size_t end = position;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) {
            ++end;
        }
        const std::string_view item = text.substr(position, end - position);
        position = end;

        if (item.size() > 1 && item[0] == '@') {
            uint64_t value = 0;
            const char* last = item.data() + item.size();
            const auto [ptr, ec] = std::from_chars(item.data() + 1, last, value);
            if (ptr == last &&
                (ec == std::errc::result_out_of_range || (ec == std::errc{} && value > MAX_TICK))) {
                error = "tick \"" + std::string(item) + "\" is out of range: ticks go from 0 to " +
                        std::to_string(MAX_TICK);
                return std::nullopt;
            }
            if (ec != std::errc{} || ptr != last) {
                error = "bad tick \"" + std::string(item) + "\": expected @ and a number";
                return std::nullopt;
            }
            if (tick && value < *tick) {
                error = "tick \"" + std::string(item) + "\" comes after @" + std::to_string(*tick) +
                        ": ticks must not decrease";
                return std::nullopt;
            }
            tick = value;
            continue;
        }

        std::optional<Key> key;
        if (item.size() == 1) {
            key = printable_key(item[0]);
        } else {
            key = named_key(item);
        }
        if (!key) {
            error = "unknown key \"" + std::string(item) + "\"";
            const bool letters = std::all_of(item.begin(), item.end(), [](char c) {
                return std::isalpha(static_cast<unsigned char>(c)) != 0;
            });
            if (letters && item.size() <= 8) {
                // A word was meant as the keys of its letters.
                std::string spelled;
                for (char c : item) {
                    spelled += (spelled.empty() ? "" : " ") + std::string(1, c);
                }
                error += " (one key per item: " + spelled + ")";
            }
            return std::nullopt;
        }
        if (tick) {
            script.timed.push_back(TimedKey{*tick, *key});
        } else {
            script.typed_ahead.push_back(*key);
        }
    }
    return script;
}

}  // namespace sim
