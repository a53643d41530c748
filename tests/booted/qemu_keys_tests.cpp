// The keys QEMU is told to press for a character and scan code.
#include "emulators/qemu/qemu_keys.h"

#include <gtest/gtest.h>

namespace {

using Names = std::vector<std::string>;

TEST(QemuKeys, EachKeyOfTheScriptsIsTheKeyThatGivesItsCodes) {
    const struct {
        dosbox::Key key;
        Names expected;
    } cases[] = {
        {{'a', 0x1E}, {"a"}},          {{'T', 0x14}, {"shift", "t"}}, {{'5', 0x06}, {"5"}},
        {{'%', 0x06}, {"shift", "5"}}, {{0x0D, 0x1C}, {"ret"}},       {{0x1B, 0x01}, {"esc"}},
        {{' ', 0x39}, {"spc"}},        {{0x00, 0x3B}, {"f1"}},        {{0x00, 0x44}, {"f10"}},
        {{0x00, 0x86}, {"f12"}},
    };
    for (const auto& c : cases) {
        const std::optional<Names> names = qemu::qcodes_of(c.key);
        ASSERT_TRUE(names) << int(c.key.character) << " " << int(c.key.scan);
        EXPECT_EQ(*names, c.expected) << int(c.key.character) << " " << int(c.key.scan);
    }
}

TEST(QemuKeys, CodesNoKeyGivesAreRefused) {
    // A character without a scan code (the scripts' 0xNN), a letter on
    // another key's scan code, a control character on a letter's key.
    for (const dosbox::Key key :
         {dosbox::Key{0xB1, 0x00}, dosbox::Key{'b', 0x1E}, dosbox::Key{0x01, 0x1E}}) {
        EXPECT_FALSE(qemu::qcodes_of(key)) << int(key.character) << " " << int(key.scan);
    }
}

}  // namespace
