// Tick-counted waits and tones: the vector swap, the count, the speaker ports.
#include <gtest/gtest.h>

#include "prompt/tick_delay.h"
#include "sim/machine.h"

namespace {

sim::MachineConfig long_running() {
    sim::MachineConfig config;
    config.fpu = "soft";
    config.max_ticks = 70000;
    return config;
}

uint32_t vector_bits(const pc::FarPointer& p) {
    return uint32_t(p.segment) << 16 | p.offset;
}

TEST(DelayTicks, CountsExactlyTheTicksAskedFor) {
    for (uint16_t ticks : {uint16_t(1), uint16_t(2), uint16_t(10), uint16_t(65535)}) {
        sim::Machine machine(long_running());
        const uint64_t start = machine.ticks();
        delay_ticks(ticks);
        // The first tick counted is the first after the hook went in.
        EXPECT_EQ(machine.ticks() - start, ticks);
    }
}

TEST(DelayTicks, AFlagLeftFromBeforeIsNotCounted) {
    sim::Machine machine(long_running());
    tick_flag = 1;
    delay_ticks(2);
    EXPECT_EQ(machine.ticks(), 2u);
}

TEST(DelayTicks, ZeroInstallsAndRemovesWithoutWaiting) {
    sim::Machine machine(long_running());
    const pc::FarPointer before = machine.vector(0x1C);
    machine.clear_trace();
    delay_ticks(0);
    EXPECT_EQ(machine.ticks(), 0u);
    EXPECT_EQ(vector_bits(machine.vector(0x1C)), vector_bits(before));
    // CLI, STI around the install, CLI, STI around the removal.
    std::vector<bool> flag_changes;
    for (const sim::TraceEvent& e : machine.trace()) {
        if (const auto* f = std::get_if<sim::InterruptFlagChange>(&e)) {
            flag_changes.push_back(f->enabled);
        }
    }
    EXPECT_EQ(flag_changes, (std::vector<bool>{false, true, false, true}));
}

TEST(DelayTicks, TicksGoToTheHookOnlyWhileItIsInstalled) {
    sim::Machine machine(long_running());
    const pc::FarPointer bios = machine.vector(0x1C);
    const pc::FarPointer hook = pc::handler_address(&tick_hook);
    delay_ticks(3);
    EXPECT_EQ(vector_bits(machine.vector(0x1C)), vector_bits(bios));
    unsigned to_hook = 0;
    for (const sim::TraceEvent& e : machine.trace()) {
        if (const auto* t = std::get_if<sim::TickDelivered>(&e)) {
            to_hook += vector_bits(t->handler) == vector_bits(hook);
        }
    }
    EXPECT_EQ(to_hook, 3u);

    // Time passing outside a wait reaches the BIOS's own handler, not the hook.
    tick_flag = 0;
    sim::Machine& m = machine;
    const uint64_t t0 = m.ticks();
    while (m.ticks() < t0 + 3) {
        pc::spin_pause();
    }
    EXPECT_EQ(tick_flag, 0);
}

TEST(SoundTone, ProgramsChannelTwoAndPutsPort61Back) {
    sim::Machine machine(long_running());
    const uint8_t port61 = machine.speaker_port();
    const pc::FarPointer before = machine.vector(0x1C);
    machine.clear_trace();
    sound_tone(650, 10);

    std::vector<std::pair<uint16_t, uint8_t>> writes;
    for (const sim::PortWrite& w : machine.port_writes()) {
        writes.emplace_back(w.port, w.value);
    }
    const std::vector<std::pair<uint16_t, uint8_t>> expected_writes = {
        {0x61, uint8_t(port61 | 0x03)},
        {0x43, 0xB6},
        {0x42, 0x75},
        {0x42, 0x05},
        {0x61, port61},
        {0x43, 0x98},
    };
    EXPECT_EQ(writes, expected_writes);
    EXPECT_EQ(machine.speaker_port(), port61);
    EXPECT_EQ(vector_bits(machine.vector(0x1C)), vector_bits(before));

    const std::vector<sim::Tone> tones = machine.tones();
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_EQ(tones[0].divisor, 1397);
    EXPECT_NEAR(tones[0].frequency, 854.1, 0.1);
    EXPECT_NEAR(tones[0].ticks(), 10.0, 1.0);
}

TEST(SoundTone, DivisorIsHighestMinusPitch) {
    const std::pair<uint16_t, uint16_t> cases[] = {{650, 1397}, {500, 1547}, {0, 0x07FF}};
    for (const auto& [pitch, divisor] : cases) {
        sim::Machine machine(long_running());
        sound_tone(pitch, 2);
        ASSERT_EQ(machine.tones().size(), 1u) << pitch;
        EXPECT_EQ(machine.tones()[0].divisor, divisor) << pitch;
    }
}

}  // namespace
