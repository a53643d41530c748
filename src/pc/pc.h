// The machine as the diagnostic sees it.
//
// Everything the system does outside its own variables goes through this
// interface: software interrupts with a register set, memory by segment and
// offset, I/O ports, the interrupt flag, the address of an interrupt handler of
// the program, and the coprocessor instructions. Three implementations exist
// and one is chosen at link time: src/pc/real/ on a PC under DOS (COPTEST.EXE),
// sim/ on the simulated PC of the Linux build, and emulators/dosbox/m16/ in the
// DOS-side harness of the DOSBox runs (HARNESS.EXE, 386 code).
//
// Freestanding: this header needs nothing but the compiler's own <stdint.h>
// and the list of the coprocessor instructions beside it.
#pragma once

#include <stdint.h>

#include "pc/x87_operations.h"

// Puts a byte variable into the code segment instead of the data segment. The
// DOS build defines COPTEST_REAL_PC; on the simulated PC there is one address
// space and the attribute is empty. Read such a variable with read_code_byte.
#if defined(COPTEST_REAL_PC)
#define COPTEST_IN_CODE_SEGMENT __attribute__((section(".code_data")))
#else
#define COPTEST_IN_CODE_SEGMENT
#endif

namespace pc {

// The registers a BIOS or DOS service takes and gives. DS and ES are not part
// of it: every call runs with DS = ES = the program's data segment.
struct Registers {
    uint16_t ax = 0;
    uint16_t bx = 0;
    uint16_t cx = 0;
    uint16_t dx = 0;
    uint16_t si = 0;
    uint16_t di = 0;
    uint16_t bp = 0;
    uint16_t flags = 0;  // as the service returned them

    static constexpr uint16_t CARRY_FLAG = 0x0001;
    static constexpr uint16_t ZERO_FLAG = 0x0040;
    static constexpr uint16_t INTERRUPT_FLAG = 0x0200;

    uint8_t al() const { return static_cast<uint8_t>(ax); }
    uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
    uint8_t bl() const { return static_cast<uint8_t>(bx); }
    uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
    uint8_t cl() const { return static_cast<uint8_t>(cx); }
    uint8_t ch() const { return static_cast<uint8_t>(cx >> 8); }
    uint8_t dl() const { return static_cast<uint8_t>(dx); }
    uint8_t dh() const { return static_cast<uint8_t>(dx >> 8); }

    void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00u) | v); }
    void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FFu) | (v << 8)); }
    void set_bl(uint8_t v) { bx = static_cast<uint16_t>((bx & 0xFF00u) | v); }
    void set_bh(uint8_t v) { bx = static_cast<uint16_t>((bx & 0x00FFu) | (v << 8)); }
    void set_cl(uint8_t v) { cx = static_cast<uint16_t>((cx & 0xFF00u) | v); }
    void set_ch(uint8_t v) { cx = static_cast<uint16_t>((cx & 0x00FFu) | (v << 8)); }
    void set_dl(uint8_t v) { dx = static_cast<uint16_t>((dx & 0xFF00u) | v); }
    void set_dh(uint8_t v) { dx = static_cast<uint16_t>((dx & 0x00FFu) | (v << 8)); }

    bool carry() const { return (flags & CARRY_FLAG) != 0; }
    bool zero() const { return (flags & ZERO_FLAG) != 0; }
};

// A real-mode address: offset word first, then segment word, as it lies in an
// interrupt vector or a far pointer in memory.
struct FarPointer {
    uint16_t offset = 0;
    uint16_t segment = 0;
};

// Issues software interrupt `vector` with `regs` loaded, and stores back every
// register and the flags the handler left. Must not change the interrupt flag
// of the caller. The system uses 10h, 16h, 21h and 29h; on a PC only these
// are issued, and any other comes back with the set unchanged but for the
// carry flag, set.
void call_interrupt(uint8_t vector, Registers& regs);

// Issues int 10h with AX, BX, CX and DX loaded, for the video services that
// read no other register and give nothing back: the call of
// call_interrupt(0x10, regs) with a set of those four and 0 elsewhere, but
// without a set in memory. SI, DI and BP hold what they hold (the simulated
// PC sees 0 in them).
void call_video(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx);

// Pushes the flags and makes a far call to `entry` with `regs` loaded, so that
// the entry point finds what an interrupt handler finds; it leaves with IRET.
// Stores back the registers and flags it left.
void call_far_as_interrupt(FarPointer entry, Registers& regs);

// Memory outside the program, by segment and offset (the ROM, the PSP, the
// interrupt vector table, pattern memory).
uint8_t read_byte(uint16_t segment, uint16_t offset);
void write_byte(uint16_t segment, uint16_t offset, uint8_t value);
uint16_t read_word(uint16_t segment, uint16_t offset);
void write_word(uint16_t segment, uint16_t offset, uint16_t value);

// Reads a byte variable that the program keeps in its code segment.
uint8_t read_code_byte(const uint8_t* variable);

uint8_t in_byte(uint16_t port);
void out_byte(uint16_t port, uint8_t value);

// The interrupt flag: CLI, STI, and PUSHF ... POPF around a critical section.
void disable_interrupts();
void enable_interrupts();
uint16_t save_flags();
void restore_flags(uint16_t flags);

// The far address at which the processor enters one of the program's interrupt
// handlers (the system has one: the timer-tick hook).
FarPointer handler_address(void (*handler)());

// One pass of a busy-wait loop whose condition an interrupt handler changes.
// On a PC this does nothing; the simulated PC lets time run on.
void spin_pause();

// The coprocessor instructions, each with its memory operand: fninit(),
// fnstcw(uint16_t*), ... as pc/x87_operations.h lists them. Reals are IEEE
// singles kept as their bit patterns; the system does no host floating point.
namespace x87 {
COPTEST_X87_OPERATIONS(COPTEST_X87_DECLARE)

// Condition-code bits of the status word after a compare.
constexpr uint16_t STATUS_C0 = 0x0100;
constexpr uint16_t STATUS_C2 = 0x0400;
constexpr uint16_t STATUS_C3 = 0x4000;
}  // namespace x87

}  // namespace pc
