// Memory, ROM, profiles, pattern memory and the I/O ports.
#include <gtest/gtest.h>

#include <string>

#include "sim/machine.h"
#include "sim_test_support.h"

namespace {

using sim::Machine;
using sim::MachineConfig;

std::string rom_text(uint16_t segment, uint16_t offset, unsigned length) {
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        text.push_back(
            static_cast<char>(pc::read_byte(segment, static_cast<uint16_t>(offset + i))));
    }
    return text;
}

TEST(Memory, SegmentAndOffsetMeetAtOnePhysicalAddressAndWrapAtOneMebibyte) {
    Machine machine;
    pc::write_byte(0x1234, 0x0005, 0xAB);
    EXPECT_EQ(machine.read_physical(0x12345), 0xAB);
    EXPECT_EQ(pc::read_byte(0x1000, 0x2345), 0xAB);
    // FFFF:0010 is physical 0 on an 8086.
    pc::write_byte(0xFFFF, 0x0010, 0x5A);
    EXPECT_EQ(machine.read_physical(0x00000), 0x5A);
    // A word at offset FFFFh takes its high byte from offset 0 of the segment.
    pc::write_word(0x2000, 0xFFFF, 0xBEEF);
    EXPECT_EQ(machine.read_physical(0x2FFFF), 0xEF);
    EXPECT_EQ(machine.read_physical(0x20000), 0xBE);
    EXPECT_EQ(pc::read_word(0x2000, 0xFFFF), 0xBEEF);
}

TEST(Memory, RomIgnoresProgramWritesButNotTheTestBench) {
    Machine machine;
    const uint8_t model = pc::read_byte(0xF000, 0xFFFE);
    pc::write_byte(0xF000, 0xFFFE, static_cast<uint8_t>(model + 1));
    pc::write_word(0xFDFF, 0x0000, 0x4141);
    EXPECT_EQ(pc::read_byte(0xF000, 0xFFFE), model);
    EXPECT_EQ(rom_text(0xFDFF, 0, 2), "  ");
    machine.write_physical(0xFFFFE, 0x12);
    EXPECT_EQ(pc::read_byte(0xF000, 0xFFFE), 0x12);
    // The last byte of RAM below the ROM is writable.
    pc::write_byte(0xEFFF, 0x000F, 0x77);
    EXPECT_EQ(machine.read_physical(0xEFFFF), 0x77);
}

struct ProfileRow {
    const char* name;
    uint8_t model_byte;
    bool signature;
    uint8_t model_code;
    bool pattern_memory;
};

TEST(Profiles, EachProfileSetsTheRomAndBoardOfItsRow) {
    const ProfileRow rows[] = {
        {"veltra", 0xFE, true, 0x00, false},        {"veltra-ii", 0xFE, true, 0x04, true},
        {"veltra-secure", 0xFE, true, 0x03, false}, {"nimbra", 0xFE, true, 0x08, false},
        {"veltra-lt", 0xFE, true, 0x0C, false},     {"veltra-x", 0xFE, true, 0x04, false},
        {"nimbra-ii", 0xFE, true, 0x14, false},     {"zefran-286", 0xFC, true, 0x34, false},
        {"moltrix-386", 0xFC, true, 0x74, false},   {"unknown", 0xFE, false, 0x00, false},
    };
    ASSERT_EQ(sim::profiles().size(), std::size(rows));
    for (const ProfileRow& row : rows) {
        SCOPED_TRACE(row.name);
        const sim::Profile* profile = sim::find_profile(row.name);
        ASSERT_NE(profile, nullptr);
        EXPECT_FALSE(profile->description.empty());
        EXPECT_EQ(profile->description.find('\n'), std::string::npos);
        MachineConfig config;
        config.rom = profile->rom;
        Machine machine(config);
        EXPECT_EQ(pc::read_byte(0xF000, 0xFFFE), row.model_byte);
        const std::string signature = rom_text(0xFDFF, 0, 14);
        EXPECT_EQ(signature.size(), 14u);
        EXPECT_EQ(signature == "  nnuummbbeerr", row.signature) << signature;
        EXPECT_EQ(pc::read_byte(0xFDFF, 0x000E), row.model_code);
        // The probe's own sequence: switch in, write the pattern, read it back.
        pc::out_byte(0x04C0, 0x0F);
        const uint8_t pattern[] = {0x00, 0x55, 0xAA, 0xFF};
        for (uint16_t i = 0; i < 4; ++i) {
            pc::write_byte(0xB9FF, static_cast<uint16_t>(0x0C + i), pattern[i]);
        }
        bool reads_back = true;
        for (uint16_t i = 0; i < 4; ++i) {
            reads_back &= pc::read_byte(0xB9FF, static_cast<uint16_t>(0x0C + i)) == pattern[i];
        }
        pc::out_byte(0x04C0, 0x00);
        EXPECT_EQ(reads_back, row.pattern_memory);
    }
    EXPECT_EQ(sim::find_profile("no-such-machine"), nullptr);
    EXPECT_NE(sim::find_profile(sim::DEFAULT_PROFILE), nullptr);
}

TEST(PatternMemory, PresentIsRamOnlyWhileSwitchedIn) {
    MachineConfig config;
    config.rom.pattern_memory = true;
    Machine machine(config);
    pc::write_byte(0xB9FF, 0x000C, 0x11);  // ordinary memory first
    pc::out_byte(0x04C0, 0x0F);
    pc::write_byte(0xB9FF, 0x000C, 0x22);
    pc::write_byte(0xB9FF, 0x000F, 0x33);
    EXPECT_EQ(pc::read_byte(0xB9FF, 0x000C), 0x22);
    EXPECT_EQ(pc::read_byte(0xB9FF, 0x000F), 0x33);
    // Just outside the window is ordinary memory.
    pc::write_byte(0xB9FF, 0x0010, 0x44);
    EXPECT_EQ(machine.read_physical(0xBA000), 0x44);
    pc::out_byte(0x04C0, 0x00);
    EXPECT_EQ(pc::read_byte(0xB9FF, 0x000C), 0x11);  // the RAM underneath kept its byte
    pc::out_byte(0x04C0, 0x0F);
    EXPECT_EQ(pc::read_byte(0xB9FF, 0x000C), 0x22);  // and so did the pattern memory
}

TEST(PatternMemory, AbsentIsAnEmptyBusWhileSwitchedIn) {
    MachineConfig config;
    config.rom.pattern_memory = false;
    Machine machine(config);
    pc::write_byte(0xB9FF, 0x000D, 0x66);
    pc::out_byte(0x04C0, 0x0F);
    pc::write_byte(0xB9FF, 0x000D, 0x55);
    EXPECT_EQ(pc::read_byte(0xB9FF, 0x000D), 0xFF);
    EXPECT_EQ(pc::read_byte(0xB9FF, 0x000C), 0xFF);
    // A switch value other than 0Fh leaves the window as ordinary memory.
    pc::out_byte(0x04C0, 0x0E);
    EXPECT_EQ(pc::read_byte(0xB9FF, 0x000D), 0x66);
}

TEST(Ports, UnknownPortsReadFFAndEveryAccessIsTraced) {
    Machine machine;
    EXPECT_EQ(pc::in_byte(0x0300), 0xFF);
    pc::out_byte(0x0300, 0x12);
    pc::out_byte(0x61, 0x33);
    EXPECT_EQ(pc::in_byte(0x61), 0x33);
    ASSERT_EQ(machine.trace().size(), 4u);
    const auto* read = std::get_if<sim::PortRead>(&machine.trace()[0]);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->port, 0x0300);
    EXPECT_EQ(read->value, 0xFF);
    const auto writes = machine.port_writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].port, 0x0300);
    EXPECT_EQ(writes[1].value, 0x33);
    const auto* last = std::get_if<sim::PortRead>(&machine.trace()[3]);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->value, 0x33);
}

}  // namespace
