#include "dos/process_services.h"

#include "dos/call_gate.h"
#include "pc/pc.h"

namespace {

constexpr uint8_t FUNCTION_DIRECT_CONSOLE_IO = 0x06;
constexpr uint8_t FUNCTION_RAW_INPUT = 0x07;
constexpr uint8_t FUNCTION_INPUT_STATUS = 0x0B;
constexpr uint8_t FUNCTION_TERMINATE = 0x4C;
constexpr uint8_t FUNCTION_GET_PSP = 0x51;

// DL = FFh asks function 06h for input, so that byte is never written.
constexpr uint8_t DIRECT_INPUT_REQUEST = 0xFF;

// DOS function `function` with AL as given and every other register 0.
const pc::Registers& dos_function(uint8_t function, uint8_t al = 0) {
    pc::Registers& regs = service_registers(static_cast<uint16_t>(function << 8 | al));
    call_dos(regs);
    return regs;
}

pc::Registers shared_registers;

}  // namespace

[[gnu::noinline]] pc::Registers& service_registers(uint16_t ax) {
    shared_registers = pc::Registers{};
    shared_registers.ax = ax;
    return shared_registers;
}

void exit_program(uint8_t return_code) {
    dos_function(FUNCTION_TERMINATE, return_code);
    // DOS does not come back from function 4Ch.
    for (;;) {
        pc::spin_pause();
    }
}

uint16_t get_psp_segment() {
    return dos_function(FUNCTION_GET_PSP).bx;
}

uint8_t input_status() {
    return dos_function(FUNCTION_INPUT_STATUS).al();
}

uint8_t raw_read_char() {
    return dos_function(FUNCTION_RAW_INPUT).al();
}

void raw_write_char(uint8_t character) {
    if (character == DIRECT_INPUT_REQUEST) {
        return;
    }
    // The one call with a character in DL (as the whole of DX, its high
    // byte 0).
    pc::Registers& regs = service_registers(FUNCTION_DIRECT_CONSOLE_IO << 8);
    regs.dx = character;
    call_dos(regs);
}

void raw_write_text(const char* text) {
    for (; *text != '$'; ++text) {
        raw_write_char(static_cast<uint8_t>(*text));
    }
}
