// Virtual time: ticks, the interrupt flag, waits that end a run, the speaker.
#include <gtest/gtest.h>

#include "sim/machine.h"
#include "sim/motherboard.h"
#include "sim_test_support.h"

namespace {

using sim::CLOCKS_PER_TICK;
using sim::Ending;
using sim::Key;
using sim::Machine;
using sim::MachineConfig;
using sim_test::call;
using sim_test::regs_ah;

// A plain global, since an interrupt handler takes no arguments that could carry a counter. It
// outlives the test, so install_hook() sets it back to zero.
int hook_calls = 0;
void hook() {
    ++hook_calls;
}

// Points interrupt 1Ch at hook(). A vector is four bytes at 4 * its number, so 1Ch sits at
// 0000:0070, offset word first and segment word second. Tests build their Machine first, because
// the pc:: calls take no machine argument.
void install_hook() {
    hook_calls = 0;
    const pc::FarPointer address = pc::handler_address(&hook);
    pc::write_word(0, 0x70, address.offset);
    pc::write_word(0, 0x72, address.segment);
}

// Reads the BIOS tick count at 0040:006C, physical 46Ch, as a little-endian dword: byte i lands at
// bit 8 * i. It counts delivered ticks, while Machine::ticks() counts those that passed.
uint32_t bios_ticks(const Machine& machine) {
    uint32_t count = 0;
    for (unsigned i = 0; i < 4; ++i) {
        count |= uint32_t{machine.read_physical(0x46C + i)} << (8 * i);
    }
    return count;
}

TEST(Ticks, EachTickRunsTheBiosTimerAndThenInt1Ch) {
    Machine machine;
    install_hook();
    // With interrupts on, each pause runs time on by exactly one tick.
    for (int i = 0; i < 3; ++i) {
        pc::spin_pause();
    }
    EXPECT_EQ(machine.ticks(), 3u);
    EXPECT_EQ(machine.clocks(), 3 * CLOCKS_PER_TICK);
    EXPECT_EQ(hook_calls, 3);
    EXPECT_EQ(bios_ticks(machine), 3u);
    std::vector<uint64_t> delivered;
    for (const sim::TraceEvent& event : machine.trace()) {
        if (const auto* tick = std::get_if<sim::TickDelivered>(&event)) {
            delivered.push_back(tick->tick);
            // The PSP takes 256 bytes, or 10h paragraphs, so the hook's far address must carry the
            // segment right behind it.
            EXPECT_EQ(tick->handler.segment, machine.psp_segment() + 0x10);
        }
    }
    EXPECT_EQ(delivered, (std::vector<uint64_t>{1, 2, 3}));
}

TEST(Ticks, ThirtyTwoEmptyPollsMakeOneTick) {
    Machine machine;
    install_hook();
    // Function 01h looks for a key without waiting. Polls 1 to 31 must not reach a tick; the 32nd
    // completes it.
    for (int i = 0; i < 31; ++i) {
        call(0x16, regs_ah(0x01));
    }
    EXPECT_EQ(hook_calls, 0);
    call(0x16, regs_ah(0x01));
    EXPECT_EQ(hook_calls, 1);
}

TEST(Ticks, AreHeldWhileInterruptsAreOffAndDeliveredOnceAtTheNextSti) {
    Machine machine;
    install_hook();
    pc::disable_interrupts();
    // Moves the clock directly rather than through a wait, which with interrupts off would end the
    // run.
    machine.motherboard().advance(3 * CLOCKS_PER_TICK);
    EXPECT_EQ(machine.ticks(), 3u);
    EXPECT_EQ(hook_calls, 0);
    EXPECT_EQ(sim_test::count_events<sim::TickDelivered>(machine), 0u);
    pc::enable_interrupts();
    // The interrupt controller keeps one request, however many ticks passed.
    EXPECT_EQ(hook_calls, 1);
    // Three ticks passed but one was delivered, so the BIOS count falls two behind
    // machine.ticks().
    EXPECT_EQ(bios_ticks(machine), 1u);
    ASSERT_GE(machine.trace().size(), 2u);
    EXPECT_TRUE(std::holds_alternative<sim::InterruptFlagChange>(machine.trace()[0]));
    EXPECT_TRUE(std::holds_alternative<sim::InterruptFlagChange>(machine.trace()[1]));
    EXPECT_TRUE(std::holds_alternative<sim::TickDelivered>(machine.trace()[2]));
}

TEST(Ticks, ARestoredInterruptFlagAlsoLetsAHeldTickIn) {
    Machine machine;
    install_hook();
    // Saved while interrupts are still on, so restoring this word turns them on again without an
    // explicit enable.
    const uint16_t flags = pc::save_flags();
    pc::disable_interrupts();
    machine.motherboard().advance(CLOCKS_PER_TICK);
    EXPECT_EQ(hook_calls, 0);
    pc::restore_flags(flags);
    EXPECT_EQ(hook_calls, 1);
}

TEST(Ticks, ABiosServiceEnablesInterruptsWhileItRuns) {
    Machine machine;
    install_hook();
    pc::disable_interrupts();
    machine.motherboard().advance(CLOCKS_PER_TICK);
    // Service 0Fh only reports the video mode, so the held tick can come in only because the
    // service runs with interrupts on. The caller's flag is off again afterwards.
    call(0x10, regs_ah(0x0F));
    EXPECT_EQ(hook_calls, 1);
    EXPECT_FALSE(machine.interrupts_enabled());
}

TEST(Waits, SpinningWithInterruptsOffEndsTheRunAsHung) {
    Machine machine;
    pc::disable_interrupts();
    // No tick can be delivered to end the wait, so one pause is enough to end the run. ending_of()
    // hands back how the run ended.
    const auto ended = sim_test::ending_of([] { pc::spin_pause(); });
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->ending, Ending::Hung);
    EXPECT_FALSE(ended->message.empty());
    EXPECT_EQ(ended->message.find('\n'), std::string::npos);
}

TEST(Waits, ABlockingReadWithNoKeyLeftEndsTheRun) {
    // The BIOS read (16h, function 00h) and the DOS read (21h, function 07h) must end alike. A
    // fresh Machine per pass keeps the first ending out of the second.
    for (uint8_t vector_and_function : {uint8_t{0x16}, uint8_t{0x21}}) {
        Machine machine;
        const auto ended = sim_test::ending_of([&] {
            if (vector_and_function == 0x16) {
                call(0x16, regs_ah(0x00));
            } else {
                call(0x21, regs_ah(0x07));
            }
        });
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->ending, Ending::KeyNeverComes);
        EXPECT_NE(ended->message.find("key"), std::string::npos) << ended->message;
        EXPECT_EQ(ended->message.find('\n'), std::string::npos);
        // The run ends at once, with no time passing, because neither a timed key nor an observer
        // could still supply one.
        EXPECT_EQ(machine.ticks(), 0u);
    }
}

TEST(Waits, ABlockingReadRunsTimeOnToTheNextTimedKey) {
    MachineConfig config;
    config.keys.timed = {sim::TimedKey{5, Key{'a', 0x1E}}, sim::TimedKey{9, Key{0, 0x3B}}};
    Machine machine(config);
    install_hook();
    EXPECT_EQ(machine.keys_in_buffer(), 0u);
    // AX carries the scan code in its high byte and the character in its low byte: 1Eh and 'a'
    // (61h) give 1E61h.
    EXPECT_EQ(call(0x16, regs_ah(0x00)).ax, 0x1E61);
    EXPECT_EQ(machine.ticks(), 5u);
    EXPECT_EQ(hook_calls, 5);  // every tick on the way was delivered
    // A key without a character takes two DOS reads: first 0, then its scan code. The first read
    // waits until tick 9 and the second gets the 3Bh left over.
    EXPECT_EQ(call(0x21, regs_ah(0x07)).al(), 0x00);
    EXPECT_EQ(machine.ticks(), 9u);
    EXPECT_EQ(call(0x21, regs_ah(0x07)).al(), 0x3B);
}

TEST(Waits, TimedKeysArePressedWhenTheirTickComesWhateverTheProgramDoes) {
    MachineConfig config;
    // Both keys share tick 2, so the buffer goes from empty after one pause to two keys after the
    // next, though nothing reads the keyboard.
    config.keys.timed = {sim::TimedKey{2, Key{'b', 0x30}}, sim::TimedKey{2, Key{'c', 0x2E}}};
    Machine machine(config);
    pc::spin_pause();
    EXPECT_EQ(machine.keys_in_buffer(), 0u);
    pc::spin_pause();
    EXPECT_EQ(machine.keys_in_buffer(), 2u);
}

TEST(Waits, TheTickLimitEndsARunThatWaitsTooLong) {
    MachineConfig config;
    config.max_ticks = 10;
    Machine machine(config);
    const auto ended = sim_test::ending_of([] {
        // The loop has no exit of its own; the limit must end the run from inside spin_pause().
        for (;;) {
            pc::spin_pause();
        }
    });
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->ending, Ending::TickLimit);
    EXPECT_EQ(machine.ticks(), 10u);
    EXPECT_NE(ended->message.find("10"), std::string::npos);
}

// Counts both callbacks. key_needed() returns true either way, which keeps the wait going; feed
// decides whether a key is pressed meanwhile.
struct FeedingObserver : sim::Observer {
    int advanced = 0;
    int asked = 0;
    bool feed = true;
    void time_advanced(Machine&) override { ++advanced; }
    bool key_needed(Machine& machine) override {
        ++asked;
        if (feed) {
            machine.press_key(Key{'z', 0x2C});
        }
        return true;
    }
};

TEST(Observer, IsToldOfTimeAndAskedForKeysTheScriptLacks) {
    MachineConfig config;
    config.keys.timed = {sim::TimedKey{3, Key{'a', 0x1E}}};
    Machine machine(config);
    FeedingObserver observer;
    machine.set_observer(&observer);
    EXPECT_EQ(call(0x16, regs_ah(0x00)).al(), 'a');
    EXPECT_EQ(observer.asked, 0);
    // The first read waits for the timed key, one callback per tick. Only the second read, with
    // the script used up, asks the observer.
    EXPECT_EQ(observer.advanced, 3);
    EXPECT_EQ(call(0x16, regs_ah(0x00)).al(), 'z');
    EXPECT_EQ(observer.asked, 1);
}

TEST(Observer, OneThatKeepsWaitingWithoutAKeyLetsTicksPassUpToTheLimit) {
    MachineConfig config;
    config.max_ticks = 7;
    Machine machine(config);
    FeedingObserver observer;
    observer.feed = false;
    machine.set_observer(&observer);
    const auto ended = sim_test::ending_of([] { call(0x16, regs_ah(0x00)); });
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->ending, Ending::TickLimit);
    // Each answer without a key lets one tick pass before the next question, so a limit of 7 gives
    // seven questions.
    EXPECT_EQ(observer.asked, 7);
}

// The tone sequence the program plays: gate on, channel 2 square wave with a
// divisor, a wait, gate back, channel 2 quiet.
void play(uint16_t divisor, unsigned ticks) {
    // Kept so that the last gate write restores the whole port, not just the two low bits that are
    // set here.
    const uint8_t saved = pc::in_byte(0x61);
    pc::out_byte(0x61, static_cast<uint8_t>(saved | 3));
    pc::out_byte(0x43, 0xB6);
    // The divisor goes in low byte first: 1397 is 0575h, so 75h and then 05h.
    pc::out_byte(0x42, static_cast<uint8_t>(divisor));
    pc::out_byte(0x42, static_cast<uint8_t>(divisor >> 8));
    for (unsigned i = 0; i < ticks; ++i) {
        pc::spin_pause();
    }
    pc::out_byte(0x61, saved);
    pc::out_byte(0x43, 0x98);
}

TEST(Speaker, TonesFollowTheGateAndChannelTwo) {
    Machine machine;
    play(1397, 10);
    play(1547, 10);
    const auto tones = machine.tones();
    ASSERT_EQ(tones.size(), 2u);
    EXPECT_EQ(tones[0].divisor, 1397);
    // The timer runs at about 1193182 Hz, and 1193182 / 1397 is about 854.1.
    EXPECT_NEAR(tones[0].frequency, 854.1, 0.05);
    EXPECT_DOUBLE_EQ(tones[0].ticks(), 10.0);
    EXPECT_EQ(tones[1].divisor, 1547);
    EXPECT_NEAR(tones[1].frequency, 771.3, 0.05);
    // Only the pauses inside play() take time, so the second tone starts on the clock where the
    // first ends.
    EXPECT_EQ(tones[1].start_clock, tones[0].end_clock);
    EXPECT_EQ(machine.speaker_port() & 3, 0);
    const auto& changes = machine.speaker_changes();
    ASSERT_FALSE(changes.empty());
    EXPECT_FALSE(changes.back().sounding);
}

TEST(Speaker, GateAloneOrAnIncompleteCountMakesNoSound) {
    Machine machine;
    pc::out_byte(0x61, 0x03);
    pc::out_byte(0x43, 0x98);  // mode 4: no square wave
    pc::out_byte(0x42, 0x10);
    pc::spin_pause();
    pc::out_byte(0x43, 0xB6);
    pc::out_byte(0x42, 0x75);  // low byte only: the count is not loaded yet
    pc::spin_pause();
    EXPECT_TRUE(machine.tones().empty());
    pc::out_byte(0x42, 0x05);
    pc::spin_pause();
    ASSERT_EQ(machine.tones().size(), 1u);
    // The late high byte 05h joins the waiting 75h to make 0575h, and only then does a tone begin.
    EXPECT_EQ(machine.tones()[0].divisor, 0x0575);
}

TEST(Timer, ChannelTwoCountsDownFromItsDivisor) {
    Machine machine;
    pc::out_byte(0x43, 0xB6);
    pc::out_byte(0x42, 0x00);
    pc::out_byte(0x42, 0x10);  // 4096
    machine.motherboard().advance(100);
    // Latching freezes the count, so the two reads below give halves of the same value: 3996 is
    // 0F9Ch, read as 9Ch and then 0Fh.
    pc::out_byte(0x43, 0x80);  // latch channel 2
    const uint8_t low = pc::in_byte(0x42);
    const uint8_t high = pc::in_byte(0x42);
    EXPECT_EQ(low | (high << 8), 4096 - 100);
    EXPECT_EQ(pc::in_byte(0x43), 0xFF);
}

}  // namespace
