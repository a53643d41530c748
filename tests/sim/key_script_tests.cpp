// Key scripts.
#include <gtest/gtest.h>

#include "sim/machine.h"

namespace {

using sim::Key;
using sim::parse_key_script;

TEST(KeyScript, ItemsGiveTheirCharacterAndUsScanCode) {
    const std::pair<const char*, Key> items[] = {
        {"a", {'a', 0x1E}},     {"A", {'A', 0x1E}},      {"z", {'z', 0x2C}},
        {"1", {'1', 0x02}},     {"!", {'!', 0x02}},      {"0", {'0', 0x0B}},
        {"@", {'@', 0x03}},     {"?", {'?', 0x35}},      {"/", {'/', 0x35}},
        {"~", {'~', 0x29}},     {"\\", {'\\', 0x2B}},    {"\"", {'"', 0x28}},
        {"F1", {0x00, 0x3B}},   {"F10", {0x00, 0x44}},   {"f5", {0x00, 0x3F}},
        {"F11", {0x00, 0x85}},  {"F12", {0x00, 0x86}},   {"ENTER", {0x0D, 0x1C}},
        {"ESC", {0x1B, 0x01}},  {"SPACE", {0x20, 0x39}}, {"0x00", {0x00, 0x00}},
        {"0x1b", {0x1B, 0x00}}, {"0xFF", {0xFF, 0x00}},
    };
    for (const auto& [text, key] : items) {
        std::string error;
        const auto script = parse_key_script(text, error);
        ASSERT_TRUE(script) << text << ": " << error;
        ASSERT_EQ(script->typed_ahead.size(), 1u) << text;
        EXPECT_EQ(script->typed_ahead[0], key) << text;
        EXPECT_TRUE(script->timed.empty());
    }
}

TEST(KeyScript, TicksTimeTheKeysThatFollowThem) {
    std::string error;
    const auto script = parse_key_script("  x ENTER @5 F1 q\t@5 y @120 ESC ", error);
    ASSERT_TRUE(script) << error;
    EXPECT_EQ(script->typed_ahead, (std::vector<Key>{{'x', 0x2D}, {0x0D, 0x1C}}));
    ASSERT_EQ(script->timed.size(), 4u);
    EXPECT_EQ(script->timed[0].tick, 5u);
    EXPECT_EQ(script->timed[0].key, (Key{0x00, 0x3B}));
    EXPECT_EQ(script->timed[1].tick, 5u);
    EXPECT_EQ(script->timed[2].tick, 5u);
    EXPECT_EQ(script->timed[3].tick, 120u);
    EXPECT_EQ(script->timed[3].key, (Key{0x1B, 0x01}));
}

TEST(KeyScript, AnEmptyScriptHasNoKeys) {
    std::string error;
    const auto script = parse_key_script("   ", error);
    ASSERT_TRUE(script);
    EXPECT_TRUE(script->typed_ahead.empty());
    EXPECT_TRUE(script->timed.empty());
}

TEST(KeyScript, BadItemsAreNamedInTheError) {
    for (const char* bad : {"F13", "F0", "ENTERX", "ab", "0x", "0x123", "0xZZ", "@", "@x", "@-1"}) {
        // "@" alone is the key; only with more after it is it a tick.
        if (std::string(bad) == "@") {
            continue;
        }
        std::string error;
        EXPECT_FALSE(parse_key_script(std::string("a ") + bad + " b", error)) << bad;
        EXPECT_NE(error.find(bad), std::string::npos) << bad << " -> " << error;
    }
    std::string error;
    EXPECT_FALSE(parse_key_script("@5 toffy", error));
    EXPECT_NE(error.find("t o f f y"), std::string::npos) << error;
    EXPECT_FALSE(parse_key_script("@10 a @9 b", error));
    EXPECT_NE(error.find("@9"), std::string::npos) << error;
}

}  // namespace
