// Identifying the machine from the ROM and the pattern memory, and choosing
// the model name shown in the title.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ident/model_name.h"
#include "ident/model_probe.h"
#include "sim/machine.h"

namespace {

constexpr uint32_t SIGNATURE = 0xFDFF0;

sim::MachineConfig machine(uint8_t model_byte, bool signature, uint8_t code, bool pattern = false) {
    sim::MachineConfig config;
    config.rom.model_byte = model_byte;
    config.rom.signature_matches = signature;
    config.rom.model_code = code;
    config.rom.pattern_memory = pattern;
    return config;
}

// The single flag that is set, or none.
std::optional<unsigned> set_flag() {
    std::optional<unsigned> found;
    for (unsigned r = 0; r < MODEL_COUNT; ++r) {
        if (model_flags[r] != 0) {
            EXPECT_FALSE(found.has_value()) << "flags " << *found << " and " << r;
            EXPECT_EQ(model_flags[r], 1);
            found = r;
        }
    }
    return found;
}

std::string shown_name() {
    const std::string name(model_name, MODEL_NAME_LENGTH);
    const size_t first = name.find_first_not_of(' ');
    const size_t last = name.find_last_not_of(' ');
    return name.substr(first, last - first + 1);
}

std::vector<sim::PortWrite> pattern_switch_writes(const sim::Machine& m) {
    std::vector<sim::PortWrite> writes;
    for (const sim::PortWrite& w : m.port_writes()) {
        if (w.port == 0x04C0) {
            writes.push_back(w);
        }
    }
    return writes;
}

TEST(Identification, EndToEndFromRomToName) {
    struct Case {
        uint8_t model_byte;
        bool signature;
        uint8_t code;
        bool pattern;
        std::optional<unsigned> flag;
        const char* name;
    };
    const Case cases[] = {
        {0xFE, true, 0x00, false, 0, "VELTRA"},
        {0xFE, true, 0x03, false, 2, "VELTRA SECURE"},
        {0xFE, true, 0x04, true, 1, "VELTRA II"},
        {0xFE, true, 0x04, false, 5, "VELTRA-X"},
        {0xFE, true, 0x08, false, 3, "NIMBRA"},
        {0xFE, true, 0x0C, false, 4, "VELTRA LT"},
        {0xFE, true, 0x14, false, 6, "NIMBRA II"},
        {0xFE, true, 0x01, false, 9, "UNKNOWN TYPE"},
        {0xFE, true, 0xFF, false, 9, "UNKNOWN TYPE"},
        {0xFE, true, 0x34, false, 9, "UNKNOWN TYPE"},  // codes belong to their model byte
        {0xFE, true, 0x74, false, 9, "UNKNOWN TYPE"},
        {0xFE, false, 0x00, false, 9, "UNKNOWN TYPE"},
        {0xFE, false, 0x04, true, 9, "UNKNOWN TYPE"},
        {0xFC, true, 0x34, false, 7, "ZEFRAN (286)"},
        {0xFC, true, 0x74, false, 8, "MOLTRIX (386)"},
        {0xFC, true, 0x00, false, 9, "UNKNOWN TYPE"},
        {0xFC, true, 0x03, false, 9, "UNKNOWN TYPE"},
        {0xFC, true, 0x04, true, 9, "UNKNOWN TYPE"},
        {0xFC, true, 0x08, false, 9, "UNKNOWN TYPE"},
        {0xFC, true, 0x0C, false, 9, "UNKNOWN TYPE"},
        {0xFC, true, 0x14, false, 9, "UNKNOWN TYPE"},
        {0xFC, false, 0x34, false, std::nullopt, "UNKNOWN TYPE"},
        {0xFC, false, 0x74, false, std::nullopt, "UNKNOWN TYPE"},
        {0xFF, true, 0x00, false, 9, "UNKNOWN TYPE"},
        {0xFD, true, 0x74, false, 9, "UNKNOWN TYPE"},
        {0xFB, true, 0x34, false, 9, "UNKNOWN TYPE"},
        {0x00, true, 0x00, false, 9, "UNKNOWN TYPE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "model byte " << int(c.model_byte)
                                        << (c.signature ? " signed" : " unsigned") << " code "
                                        << int(c.code) << (c.pattern ? " pattern" : ""));
        sim::Machine m(machine(c.model_byte, c.signature, c.code, c.pattern));
        identify_model();
        select_model_name();
        EXPECT_EQ(set_flag(), c.flag);
        EXPECT_EQ(shown_name(), c.name);

        // Only the code that two models share makes the board probe.
        const bool probes = c.model_byte == 0xFE && c.signature && c.code == 0x04;
        const auto writes = pattern_switch_writes(m);
        if (probes) {
            ASSERT_EQ(writes.size(), 2u);
            EXPECT_EQ(writes[0].value, 0x0F);
            EXPECT_EQ(writes[1].value, 0x00);
        } else {
            EXPECT_TRUE(writes.empty());
            EXPECT_TRUE(m.port_writes().empty());
        }
        EXPECT_TRUE(m.interrupt_calls().empty());
    }
}

TEST(Identification, OneDifferentSignatureByteIsADifferentSignature) {
    for (uint8_t model_byte : {0xFE, 0xFC}) {
        for (uint32_t position = 0; position < 14; ++position) {
            sim::Machine m(machine(model_byte, true, model_byte == 0xFE ? 0x00 : 0x74));
            const uint8_t original = m.read_physical(SIGNATURE + position);
            m.write_physical(SIGNATURE + position, static_cast<uint8_t>(original ^ 0x20));

            identify_model();

            const std::optional<unsigned> expected =
                model_byte == 0xFE ? std::optional<unsigned>(9) : std::nullopt;
            EXPECT_EQ(set_flag(), expected)
                << std::hex << int(model_byte) << " position " << std::dec << position;
        }
    }
}

TEST(Identification, SignatureIsTheDoubledWordInTheRom) {
    sim::Machine m(machine(0xFE, false, 0x00));
    const std::string signature = "  nnuummbbeerr";
    for (uint32_t i = 0; i < signature.size(); ++i) {
        m.write_physical(SIGNATURE + i, static_cast<uint8_t>(signature[i]));
    }
    identify_model();
    EXPECT_EQ(set_flag(), 0u);
}

TEST(Identification, RepeatedCallsGiveTheSameFlagsAndClearOldOnes) {
    {
        sim::Machine m(machine(0xFC, true, 0x34));
        for (uint8_t& flag : model_flags) {
            flag = 1;
        }
        identify_model();
        EXPECT_EQ(set_flag(), 7u);
        identify_model();
        EXPECT_EQ(set_flag(), 7u);
    }
    // A machine without a recognised signature leaves every flag clear,
    // including those of an earlier call.
    sim::Machine m(machine(0xFC, false, 0x34));
    model_flags[3] = 1;
    model_flags[9] = 1;
    identify_model();
    EXPECT_EQ(set_flag(), std::nullopt);
}

TEST(PatternMemory, OneCellReadingBackWrongIsAFailure) {
    for (uint8_t cell = 0; cell < 4; ++cell) {
        sim::MachineConfig config = machine(0xFE, true, 0x04, true);
        config.rom.pattern_memory_bad_cell = cell;
        sim::Machine m(config);
        identify_model();
        select_model_name();
        EXPECT_EQ(set_flag(), 5) << "cell " << int(cell);
        EXPECT_EQ(shown_name(), "VELTRA-X") << "cell " << int(cell);
    }
}

TEST(PatternMemory, SucceedsOnlyWhenThePatternReadsBackAndSwitchesOff) {
    for (bool present : {true, false}) {
        sim::Machine m(machine(0xFE, true, 0x04, present));
        EXPECT_EQ(pattern_memory_probe(), present ? 1 : 0) << "present " << present;
        const auto writes = pattern_switch_writes(m);
        ASSERT_EQ(writes.size(), 2u);
        EXPECT_EQ(writes[0].value, 0x0F);
        EXPECT_EQ(writes[1].value, 0x00);
    }
}

TEST(PatternMemory, PreviousContentsAreNotPutBack) {
    sim::Machine m(machine(0xFE, true, 0x04, true));
    pc::out_byte(0x04C0, 0x0F);
    for (uint16_t i = 0; i < 4; ++i) {
        pc::write_byte(0xB9FF, static_cast<uint16_t>(0x000C + i), 0x11);
    }
    pc::out_byte(0x04C0, 0x00);

    ASSERT_EQ(pattern_memory_probe(), 1);

    pc::out_byte(0x04C0, 0x0F);
    const uint8_t pattern[] = {0x00, 0x55, 0xAA, 0xFF};
    for (uint16_t i = 0; i < 4; ++i) {
        EXPECT_EQ(pc::read_byte(0xB9FF, static_cast<uint16_t>(0x000C + i)), pattern[i]) << i;
    }
}

TEST(ModelName, EmptyUntilSelected) {
    sim::Machine m;
    EXPECT_EQ(std::string(model_name, MODEL_NAME_LENGTH), std::string(MODEL_NAME_LENGTH, '\0'));
}

TEST(ModelName, LowestSetFlagWinsAndNoFlagGivesUnknown) {
    struct Case {
        std::vector<unsigned> set;
        unsigned row;
    };
    const Case cases[] = {
        {{}, 9}, {{9}, 9}, {{3, 7}, 3}, {{8, 9}, 8}, {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0}, {{6}, 6},
    };
    for (const Case& c : cases) {
        sim::Machine m;
        for (unsigned r : c.set) {
            model_flags[r] = 1;
        }
        select_model_name();
        EXPECT_EQ(std::string(model_name, MODEL_NAME_LENGTH),
                  std::string(model_name_table[c.row], MODEL_NAME_LENGTH))
            << "row " << c.row;
    }
}

TEST(ModelName, OnlyBitZeroOfAFlagCounts) {
    sim::Machine m;
    model_flags[2] = 0xFE;
    model_flags[5] = 0x01;
    select_model_name();
    EXPECT_EQ(shown_name(), "VELTRA-X");
}

TEST(ModelName, RowsAreCentredInTwentySixCharacters) {
    const char* names[MODEL_COUNT] = {
        "VELTRA",   "VELTRA II", "VELTRA SECURE", "NIMBRA",        "VELTRA LT",
        "VELTRA-X", "NIMBRA II", "ZEFRAN (286)",  "MOLTRIX (386)", "UNKNOWN TYPE"};
    for (unsigned r = 0; r < MODEL_COUNT; ++r) {
        const std::string name = names[r];
        const size_t leading = (MODEL_NAME_LENGTH - name.size() + 1) / 2;
        const std::string expected = std::string(leading, ' ') + name +
                                     std::string(MODEL_NAME_LENGTH - leading - name.size(), ' ');
        EXPECT_EQ(std::string(model_name_table[r], MODEL_NAME_LENGTH), expected) << "row " << r;
    }
}

}  // namespace
