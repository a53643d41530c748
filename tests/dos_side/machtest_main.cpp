// MACHTEST.EXE: the machine layer's software interrupts as the DOS build makes
// them (src/pc/real/machine.S), for the test to check on an emulated
// processor, whose handler notes what each interrupt was given and answers
// every register inverted with the carry and interrupt flags set. One line a
// call, in MACHTEST.TXT: its name, the set that came back (AX, BX, CX, DX,
// SI, DI, BP and the flags) and the caller's interrupt flag after the call,
// in hexadecimal.
#include <stdint.h>

#include "dos/call_gate.h"
#include "dos/process_services.h"
#include "pc/pc.h"
#include "tests/dos_side/result_file.h"

[[noreturn]] void program_entry();

namespace {

constexpr char RESULT_FILE[] = "MACHTEST.TXT";

char line[80];
uint8_t length = 0;

uint16_t near_address(const void* pointer) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

void put(char c) {
    line[length++] = c;
}

void put_text(const char* text) {
    while (*text) {
        put(*text++);
    }
}

void put_hex(uint16_t value) {
    put(' ');
    for (int shift = 12; shift >= 0; shift -= 4) {
        const uint8_t digit = (value >> shift) & 0xF;
        put(static_cast<char>(digit < 10 ? '0' + digit : 'A' + digit - 10));
    }
}

void write_line() {
    put('\r');
    put('\n');
    write_result(line, length);
    length = 0;
}

void write_set(const char* name, const pc::Registers& r) {
    const uint16_t caller_flags = pc::save_flags();
    put_text(name);
    const uint16_t values[] = {r.ax, r.bx, r.cx, r.dx, r.si, r.di, r.bp, r.flags};
    for (uint16_t value : values) {
        put_hex(value);
    }
    put_hex(caller_flags & pc::Registers::INTERRUPT_FLAG);
    write_line();
}

// Every register given a value of its own; the flags are the service's to set.
pc::Registers marked_set() {
    return pc::Registers{0x1001, 0x2002, 0x3003, 0x4004, 0x5005, 0x6006, 0x7007, 0};
}

// Every way to an interrupt, with interrupts disabled, as the program runs
// with them enabled: either way the caller's flag must stay.
void run_calls() {
    pc::disable_interrupts();
    pc::Registers regs = marked_set();
    pc::call_interrupt(0x10, regs);
    write_set("int10", regs);
    regs = marked_set();
    pc::call_interrupt(0x16, regs);
    write_set("int16", regs);
    regs = marked_set();
    pc::call_interrupt(0x29, regs);
    write_set("int29", regs);
    // A vector without a stub: nothing is issued.
    regs = marked_set();
    pc::call_interrupt(0x33, regs);
    write_set("int33", regs);
    // Nothing comes back from call_video; the handler's notes tell.
    pc::call_video(0x0912, 0x0307, 0x0001, 0x1718);
    put_text("video");
    write_line();
    // The emulated processor's handler answers in place of the INT, so the
    // flags it sets stay, where a BIOS's IRET gives back the caller's.
    pc::disable_interrupts();

    // The gate's redirection to the handler of int 16h, entered as an int
    // 21h handler is: the flag lives in the code segment.
    const pc::FarPointer code = pc::handler_address(&run_calls);
    gate_redirect_entry = {pc::read_word(0, 0x16 * 4), pc::read_word(0, 0x16 * 4 + 2)};
    pc::write_byte(code.segment, near_address(&gate_redirect_enable), 1);
    regs = marked_set();
    call_dos(regs);
    pc::write_byte(code.segment, near_address(&gate_redirect_enable), 0);
    write_set("gate", regs);
    pc::enable_interrupts();
}

}  // namespace

void program_entry() {
    open_result_file(RESULT_FILE);
    run_calls();
    close_result_file_and_exit();
}
