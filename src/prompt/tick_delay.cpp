#include "prompt/tick_delay.h"

volatile uint8_t tick_flag = 0;  // C linkage from the header: the handler may be assembly
pc::FarPointer saved_tick_vector = {};
uint16_t ticks_waited = 0;
uint8_t saved_speaker_port = 0;

namespace {
// The int 1Ch slot of the interrupt vector table: offset word, segment word.
constexpr uint16_t VECTOR_TABLE_SEGMENT = 0x0000;
constexpr uint16_t TICK_SLOT_OFFSET = 0x1C * 4;

constexpr uint16_t PIT_CHANNEL_2 = 0x42;
constexpr uint16_t PIT_CONTROL = 0x43;
constexpr uint16_t SPEAKER_PORT = 0x61;
constexpr uint8_t SPEAKER_ON = 0x03;  // timer 2 gate and speaker data
// Channel 2, low then high byte, mode 3 (square wave), binary.
constexpr uint8_t CHANNEL_2_SQUARE_WAVE = 0xB6;
// Channel 2, low byte only, mode 4, binary: the channel stops with no count.
constexpr uint8_t CHANNEL_2_QUIET = 0x98;
constexpr uint16_t HIGHEST_DIVISOR = 0x07FF;
// Both words of the int 1Ch slot. One function for the hook's install and its
// removal, for the program's size.
[[gnu::noinline]] void write_tick_vector(uint16_t offset, uint16_t segment) {
    pc::write_word(VECTOR_TABLE_SEGMENT, TICK_SLOT_OFFSET, offset);
    pc::write_word(VECTOR_TABLE_SEGMENT, TICK_SLOT_OFFSET + 2, segment);
}
}  // namespace

void install_tick_hook() {
    pc::disable_interrupts();
    tick_flag = 0;
    saved_tick_vector.offset = pc::read_word(VECTOR_TABLE_SEGMENT, TICK_SLOT_OFFSET);
    saved_tick_vector.segment = pc::read_word(VECTOR_TABLE_SEGMENT, TICK_SLOT_OFFSET + 2);
    const pc::FarPointer hook = pc::handler_address(&tick_hook);
    write_tick_vector(hook.offset, hook.segment);
    pc::enable_interrupts();
}

void remove_tick_hook() {
    pc::disable_interrupts();
    write_tick_vector(saved_tick_vector.offset, saved_tick_vector.segment);
    pc::enable_interrupts();
}

void delay_ticks(uint16_t ticks) {
    install_tick_hook();
    if (ticks != 0) {
        // Counting from 1 and stopping when the counter wraps lets 65535 work
        // with a 16-bit counter.
        ticks_waited = 1;
        while (ticks >= ticks_waited) {
            while (!(tick_flag & 1)) {
                pc::spin_pause();
            }
            tick_flag = 0;
            ++ticks_waited;
            if (ticks_waited == 0) {
                break;
            }
        }
    }
    remove_tick_hook();
}

void sound_tone(uint16_t pitch, uint16_t ticks) {
    const uint16_t divisor = static_cast<uint16_t>(HIGHEST_DIVISOR - pitch);
    saved_speaker_port = pc::in_byte(SPEAKER_PORT);
    pc::out_byte(SPEAKER_PORT, static_cast<uint8_t>(saved_speaker_port | SPEAKER_ON));
    pc::out_byte(PIT_CONTROL, CHANNEL_2_SQUARE_WAVE);
    pc::out_byte(PIT_CHANNEL_2, static_cast<uint8_t>(divisor & 0xFF));
    pc::out_byte(PIT_CHANNEL_2, static_cast<uint8_t>(divisor >> 8));
    delay_ticks(ticks);
    pc::out_byte(SPEAKER_PORT, saved_speaker_port);
    pc::out_byte(PIT_CONTROL, CHANNEL_2_QUIET);
}
