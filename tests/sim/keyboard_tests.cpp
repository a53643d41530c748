// The BIOS keyboard buffer and int 16h.
#include <gtest/gtest.h>

#include "sim/machine.h"
#include "sim/motherboard.h"
#include "sim_test_support.h"

namespace {

using sim::Key;
using sim::Machine;
using sim::MachineConfig;
using sim_test::call;
using sim_test::regs_ah;

uint16_t bda_word(const Machine& machine, uint16_t offset) {
    return static_cast<uint16_t>(machine.read_physical(0x400u + offset) |
                                 (machine.read_physical(0x400u + offset + 1) << 8));
}

TEST(Keyboard, TypedAheadKeysWaitInTheBiosRing) {
    MachineConfig config;
    config.keys.typed_ahead = {Key{'a', 0x1E}, Key{0x00, 0x3B}};
    Machine machine(config);
    EXPECT_EQ(machine.keys_in_buffer(), 2u);
    EXPECT_EQ(bda_word(machine, 0x1A), 0x001E);
    EXPECT_EQ(bda_word(machine, 0x1C), 0x0022);
    EXPECT_EQ(bda_word(machine, 0x1E), 0x1E61);

    // Status: the key is reported and stays.
    pc::Registers status = call(0x16, regs_ah(0x01));
    EXPECT_FALSE(status.zero());
    EXPECT_EQ(status.ax, 0x1E61);
    EXPECT_EQ(machine.keys_in_buffer(), 2u);
    EXPECT_EQ(call(0x16, regs_ah(0x00)).ax, 0x1E61);
    EXPECT_EQ(call(0x16, regs_ah(0x00)).ax, 0x3B00);
    EXPECT_EQ(machine.keys_in_buffer(), 0u);

    status = call(0x16, regs_ah(0x01));
    EXPECT_TRUE(status.zero());
    EXPECT_EQ(machine.clocks(), sim::CLOCKS_PER_EMPTY_POLL);  // an empty poll costs time
}

TEST(Keyboard, TheRingHoldsFifteenKeysAndDropsTheRest) {
    Machine machine;
    for (uint8_t i = 0; i < 15; ++i) {
        pc::Registers store = regs_ah(0x05);
        store.cx = static_cast<uint16_t>(0x1000 + i);
        EXPECT_EQ(call(0x16, store).al(), 0) << int(i);
    }
    pc::Registers store = regs_ah(0x05);
    store.cx = 0x2222;
    EXPECT_EQ(call(0x16, store).al(), 1);
    machine.press_key(Key{'x', 0x2D});
    EXPECT_EQ(machine.keys_in_buffer(), 15u);
    EXPECT_EQ(machine.keys_dropped(), 1u);  // only press_key counts as a key of the script
    for (uint16_t i = 0; i < 15; ++i) {
        EXPECT_EQ(call(0x16, regs_ah(0x00)).ax, 0x1000 + i);
    }
    EXPECT_EQ(machine.keys_in_buffer(), 0u);
}

TEST(Keyboard, TheRingWrapsAroundItsSixteenWords) {
    Machine machine;
    for (uint16_t i = 0; i < 40; ++i) {
        machine.press_key(Key{static_cast<uint8_t>('0' + i % 10), static_cast<uint8_t>(i)});
        machine.press_key(Key{'y', 0x15});
        EXPECT_EQ(call(0x16, regs_ah(0x00)).ah(), i);
        EXPECT_EQ(call(0x16, regs_ah(0x00)).ax, 0x1579);
        const uint16_t head = bda_word(machine, 0x1A);
        EXPECT_GE(head, 0x1E);
        EXPECT_LT(head, 0x3E);
    }
}

TEST(Keyboard, TypedAheadBeyondTheRingIsLost) {
    MachineConfig config;
    config.keys.typed_ahead.assign(20, Key{'k', 0x25});
    Machine machine(config);
    EXPECT_EQ(machine.keys_in_buffer(), 15u);
    EXPECT_EQ(machine.keys_dropped(), 5u);
    EXPECT_EQ(machine.dropped_script_keys(), (std::vector<sim::DroppedKeys>{{0, 5}}));
}

TEST(Keyboard, ScriptKeysLostAreCountedByTheTickTheyWereDue) {
    MachineConfig config;
    config.keys.typed_ahead.assign(14, Key{'k', 0x25});
    for (uint64_t tick : {3, 3, 3, 5, 5}) {
        config.keys.timed.push_back(sim::TimedKey{tick, Key{'t', 0x14}});
    }
    Machine machine(config);
    machine.press_key(Key{'x', 0x2D});  // the operator's own key fills the ring
    machine.motherboard().advance(6 * sim::CLOCKS_PER_TICK);
    EXPECT_EQ(machine.keys_dropped(), 5u);
    EXPECT_EQ(machine.dropped_script_keys(), (std::vector<sim::DroppedKeys>{{3, 3}, {5, 2}}));
}

TEST(Keyboard, AnUnknownServiceIsReported) {
    Machine machine;
    pc::Registers in = regs_ah(0x10);
    EXPECT_TRUE(sim_test::same_registers(call(0x16, in), in));
    EXPECT_EQ(sim_test::unsupported(machine).size(), 1u);
}

}  // namespace
