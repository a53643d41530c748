#include "console/keyboard.h"

#include "console/console.h"
#include "dos/process_services.h"
#include "pc/pc.h"

uint8_t pending_scan_code = 0;
uint8_t scan_code_pending = 0;

namespace {

constexpr uint8_t KEYBOARD_INTERRUPT = 0x16;
constexpr uint8_t SERVICE_READ_KEY = 0x00;
constexpr uint8_t SERVICE_KEY_STATUS = 0x01;

// The keyboard service `service` with every other register 0.
const pc::Registers& keyboard_service(uint8_t service) {
    pc::Registers& regs = service_registers(static_cast<uint16_t>(service << 8));
    pc::call_interrupt(KEYBOARD_INTERRUPT, regs);
    return regs;
}

}  // namespace

uint8_t read_key() {
    if (has_bios_video() != DISPLAY_PATH_BIOS) {
        // DOS already gives a key without a character code as 00h, then its
        // scan code.
        return raw_read_char();
    }
    if (scan_code_pending == 1) {
        scan_code_pending = 0;
        return pending_scan_code;
    }
    const pc::Registers& regs = keyboard_service(SERVICE_READ_KEY);
    if (regs.al() != 0) {
        return regs.al();
    }
    // No character code: deliver 00h now and the scan code on the next call.
    pending_scan_code = regs.ah();
    scan_code_pending = 1;
    return 0;
}

uint8_t key_available() {
    if (has_bios_video() != DISPLAY_PATH_BIOS) {
        return input_status() != 0 ? 1 : 0;
    }
    // A held scan code is a key that read_key gives without waiting; without
    // it a discard loop would stop half-way through a function key.
    if (scan_code_pending == 1) {
        return 1;
    }
    return keyboard_service(SERVICE_KEY_STATUS).zero() ? 0 : 1;
}

void discard_keys() {
    while (key_available() & 1) {
        (void)read_key();
    }
}
