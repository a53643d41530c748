#include "dos/call_gate.h"

// Kept in the code segment so that a resident helper can find it beside the
// start-up code; read through the code segment for the same reason.
COPTEST_IN_CODE_SEGMENT uint8_t gate_redirect_enable = 0;
pc::FarPointer gate_redirect_entry = {0x0000, 0x0000};

namespace {

constexpr uint8_t DOS_INTERRUPT = 0x21;

}  // namespace

void call_dos(pc::Registers& regs) {
    if (pc::read_code_byte(&gate_redirect_enable) & 1) {
        // The entry point is entered as the int 21h handler would be: flags
        // pushed, far call, and it leaves with IRET.
        pc::call_far_as_interrupt(gate_redirect_entry, regs);
        return;
    }
    pc::call_interrupt(DOS_INTERRUPT, regs);
}
