// The machine interface of the program (pc.h) on the simulated PC: every call
// goes to the board of the Machine that is attached.
#include <cstdio>
#include <cstdlib>

#include "pc/pc.h"
#include "sim/machine.h"
#include "sim/motherboard.h"

namespace {

sim::Motherboard& board() {
    sim::Machine* machine = sim::current_machine();
    if (machine == nullptr) {
        std::fputs("coptest: the program used the machine while no simulated PC is attached\n",
                   stderr);
        std::abort();
    }
    return machine->motherboard();
}

sim::Coprocessor& fpu(sim::FpuOp op) {
    return board().fpu_instruction(op);
}

}  // namespace

namespace pc {

void call_interrupt(uint8_t vector, Registers& regs) {
    board().call_interrupt(vector, regs);
}

void call_video(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    Registers regs{ax, bx, cx, dx};
    board().call_interrupt(0x10, regs);
}

void call_far_as_interrupt(FarPointer entry, Registers& regs) {
    board().call_far_as_interrupt(entry, regs);
}

uint8_t read_byte(uint16_t segment, uint16_t offset) {
    return board().read_byte(segment, offset);
}
void write_byte(uint16_t segment, uint16_t offset, uint8_t value) {
    board().write_byte(segment, offset, value);
}
uint16_t read_word(uint16_t segment, uint16_t offset) {
    return board().read_word(segment, offset);
}
void write_word(uint16_t segment, uint16_t offset, uint16_t value) {
    board().write_word(segment, offset, value);
}

// One address space on the host: the variable is read where it is.
uint8_t read_code_byte(const uint8_t* variable) {
    return *variable;
}

uint8_t in_byte(uint16_t port) {
    return board().in_byte(port);
}
void out_byte(uint16_t port, uint8_t value) {
    board().out_byte(port, value);
}

void disable_interrupts() {
    board().disable_interrupts();
}
void enable_interrupts() {
    board().enable_interrupts();
}
uint16_t save_flags() {
    return board().save_flags();
}
void restore_flags(uint16_t flags) {
    board().restore_flags(flags);
}

FarPointer handler_address(void (*handler)()) {
    return board().handler_address(handler);
}

void spin_pause() {
    board().spin_pause();
}

namespace x87 {
using sim::FpuOp;
#define COPTEST_X87_ON_BOARD(function, OPERATION, waits, parameters, arguments) \
    void function parameters {                                                  \
        fpu(FpuOp::OPERATION).function arguments;                               \
    }
COPTEST_X87_OPERATIONS(COPTEST_X87_ON_BOARD)
#undef COPTEST_X87_ON_BOARD
}  // namespace x87

}  // namespace pc
