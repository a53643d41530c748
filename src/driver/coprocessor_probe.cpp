#include "driver/coprocessor_probe.h"

#include "pc/pc.h"

uint16_t probe_control_word = 0x0000;
uint8_t coprocessor_save_area[SAVE_AREA_SIZE] = {};

namespace {
// FNINIT sets the high byte of the control word to 03h on every member of the
// family: 64-bit precision, round to nearest, projective infinity.
constexpr uint8_t INITIALISED_CONTROL_HIGH = 0x03;
}  // namespace

uint16_t probe_coprocessor() {
    pc::disable_interrupts();
    probe_control_word = 0x0000;
    // No WAIT anywhere near these two: without a coprocessor a WAIT could
    // stall, and the no-wait forms simply store nothing.
    pc::x87::fninit();
    pc::x87::fnstcw(&probe_control_word);
    const uint16_t result =
        static_cast<uint8_t>(probe_control_word >> 8) == INITIALISED_CONTROL_HIGH ? 0xFFFF : 0x0000;
    pc::enable_interrupts();
    return result;
}

void save_coprocessor_state(uint8_t* area) {
    const uint16_t flags = pc::save_flags();
    pc::disable_interrupts();
    pc::x87::fnsave(area);
    pc::x87::fwait();  // the image is complete only once the coprocessor is done writing it
    pc::restore_flags(flags);
}

void restore_coprocessor_state(const uint8_t* area) {
    pc::x87::fwait();
    pc::x87::frstor(area);
}
