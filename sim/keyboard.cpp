#include "sim/keyboard.h"

#include "sim/bios_data_area.h"

namespace sim {

namespace {
uint16_t key_word(Key key) {
    return static_cast<uint16_t>(key.character | (key.scan << 8));
}
Key word_key(uint16_t word) {
    return Key{static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
}
}  // namespace

Keyboard::Keyboard(Memory& memory, Trace& trace, KeyWaits& waits)
    : memory_(memory), trace_(trace), waits_(waits) {}

void Keyboard::power_on() {
    memory_.write_raw_word(bda::at(bda::KEYBOARD_HEAD), bda::KEYBOARD_BUFFER);
    memory_.write_raw_word(bda::at(bda::KEYBOARD_TAIL), bda::KEYBOARD_BUFFER);
    memory_.write_raw_word(bda::at(bda::KEYBOARD_BUFFER_START_PTR), bda::KEYBOARD_BUFFER);
    memory_.write_raw_word(bda::at(bda::KEYBOARD_BUFFER_END_PTR), bda::KEYBOARD_BUFFER_END);
}

uint16_t Keyboard::head() const {
    return memory_.read_raw_word(bda::at(bda::KEYBOARD_HEAD));
}
uint16_t Keyboard::tail() const {
    return memory_.read_raw_word(bda::at(bda::KEYBOARD_TAIL));
}

uint16_t Keyboard::next(uint16_t offset) {
    offset = static_cast<uint16_t>(offset + 2);
    return offset >= bda::KEYBOARD_BUFFER_END ? bda::KEYBOARD_BUFFER : offset;
}

bool Keyboard::press(Key key) {
    const uint16_t at = tail();
    const uint16_t after = next(at);
    if (after == head()) {
        return false;  // the BIOS would beep and drop it
    }
    memory_.write_raw_word(bda::at(at), key_word(key));
    memory_.write_raw_word(bda::at(bda::KEYBOARD_TAIL), after);
    return true;
}

std::optional<Key> Keyboard::peek() const {
    if (head() == tail()) {
        return std::nullopt;
    }
    return word_key(memory_.read_raw_word(bda::at(head())));
}

std::optional<Key> Keyboard::take() {
    const std::optional<Key> key = peek();
    if (key) {
        memory_.write_raw_word(bda::at(bda::KEYBOARD_HEAD), next(head()));
    }
    return key;
}

unsigned Keyboard::count() const {
    const unsigned size = bda::KEYBOARD_BUFFER_END - bda::KEYBOARD_BUFFER;
    return ((tail() + size - head()) % size) / 2;
}

void Keyboard::service(pc::Registers& regs) {
    switch (regs.ah()) {
        case 0x00: {
            if (head() == tail()) {
                waits_.wait_for_key();
            }
            regs.ax = key_word(*take());
            break;
        }
        case 0x01: {
            const std::optional<Key> key = peek();
            if (key) {
                regs.ax = key_word(*key);
                regs.flags &= ~pc::Registers::ZERO_FLAG;
            } else {
                regs.flags |= pc::Registers::ZERO_FLAG;
                waits_.empty_poll();
            }
            break;
        }
        case 0x05:
            regs.set_al(press(word_key(regs.cx)) ? 0 : 1);
            break;
        default:
            trace_.unsupported("int 16h service " + hex_byte(regs.ah()));
            break;
    }
}

}  // namespace sim
