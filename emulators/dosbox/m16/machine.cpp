// The machine interface on a PC under DOS: 16-bit real mode, reached with
// inline assembly.
//
// The compiled code runs with DS = ES = SS = the program's data segment and
// assumes it everywhere (string instructions between DS and ES, locals
// addressed through DS). Other segments are reached through FS only, loaded
// afresh for every access, so nothing the compiler emits ever depends on it.
// Offsets travel in 32-bit registers with the upper half clear, as all
// addresses of -m16 code do.
#include <stddef.h>

#include "pc/pc.h"
#include "pc/x87_asm.h"

// Loads `regs`, pushes the flags and far-calls `entry` (offset in the low
// word, segment in the high word), as an interrupt would enter it; with
// `as_interrupt` set, interrupts are disabled for the entry as INT does.
// Stores back every register and the flags the entry left, and puts the
// caller's interrupt flag back whatever way the entry returned.
extern "C" __attribute__((regparm(3))) void coptest_far_call(pc::Registers* regs, uint32_t entry,
                                                             uint32_t as_interrupt);

static_assert(offsetof(pc::Registers, ax) == 0 && offsetof(pc::Registers, bx) == 2 &&
                  offsetof(pc::Registers, cx) == 4 && offsetof(pc::Registers, dx) == 6 &&
                  offsetof(pc::Registers, si) == 8 && offsetof(pc::Registers, di) == 10 &&
                  offsetof(pc::Registers, bp) == 12 && offsetof(pc::Registers, flags) == 14,
              "coptest_far_call addresses the registers by these offsets");

// The entry finds on its stack what an interrupt handler finds (flags, CS, IP
// of the return) and leaves with IRET or with RETF 2: both come back to 2:.
// Every register of the set is loaded, BP and SI included, so the entry point
// is reached with LRET from a frame built beforehand; SS stays the data
// segment throughout and gives the way back to DS, ES and `regs`.
asm(R"(
    .pushsection .text.coptest_far_call,"ax",@progbits
    .globl  coptest_far_call
    .type   coptest_far_call, @function
coptest_far_call:
    pushl   %ebp
    pushl   %edi
    pushl   %esi
    pushl   %ebx
    movw    %ax, %si
    pushw   %si
    pushfw
    pushfw
    jcxz    1f
    cli
1:  pushw   %cs
    pushw   $2f
    pushl   %edx
    movw    0(%si), %ax
    movw    2(%si), %bx
    movw    4(%si), %cx
    movw    6(%si), %dx
    movw    10(%si), %di
    movw    12(%si), %bp
    movw    8(%si), %si
    lretw
2:  pushfw
    pushw   %si
    pushw   %bp
    movw    %sp, %bp
    movw    8(%bp), %si
    pushw   %ss
    popw    %ds
    pushw   %ss
    popw    %es
    movw    %ax, 0(%si)
    movw    %bx, 2(%si)
    movw    %cx, 4(%si)
    movw    %dx, 6(%si)
    movw    %di, 10(%si)
    popw    12(%si)
    popw    8(%si)
    popw    14(%si)
    popfw
    popw    %ax
    cld
    popl    %ebx
    popl    %esi
    popl    %edi
    popl    %ebp
    retl
    .size   coptest_far_call, . - coptest_far_call
    .popsection
)");

namespace pc {

namespace {

uint32_t far_address(FarPointer pointer) {
    return static_cast<uint32_t>(pointer.segment) << 16 | pointer.offset;
}

uint16_t code_segment() {
    uint16_t segment;
    asm("movw %%cs, %0" : "=rm"(segment));
    return segment;
}

}  // namespace

// The processor enters an interrupt by pushing the flags, clearing IF and
// making a far call through the vector table; doing exactly that here serves
// every vector with one routine and no self-modifying INT instruction.
void call_interrupt(uint8_t vector, Registers& regs) {
    const uint16_t slot = static_cast<uint16_t>(vector * 4);
    const FarPointer entry = {read_word(0x0000, slot),
                              read_word(0x0000, static_cast<uint16_t>(slot + 2))};
    coptest_far_call(&regs, far_address(entry), 1);
}

void call_far_as_interrupt(FarPointer entry, Registers& regs) {
    coptest_far_call(&regs, far_address(entry), 0);
}

uint8_t read_byte(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
                 : "=q"(value)
                 : "rm"(segment), "r"(static_cast<uint32_t>(offset)));
    return value;
}

void write_byte(uint16_t segment, uint16_t offset, uint8_t value) {
    asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%1)"
                 :
                 : "rm"(segment), "r"(static_cast<uint32_t>(offset)), "qi"(value)
                 : "memory");
}

uint16_t read_word(uint16_t segment, uint16_t offset) {
    uint16_t value;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0"
                 : "=r"(value)
                 : "rm"(segment), "r"(static_cast<uint32_t>(offset)));
    return value;
}

void write_word(uint16_t segment, uint16_t offset, uint16_t value) {
    asm volatile("movw %w0, %%fs\n\tmovw %2, %%fs:(%1)"
                 :
                 : "rm"(segment), "r"(static_cast<uint32_t>(offset)), "ri"(value)
                 : "memory");
}

uint8_t read_code_byte(const uint8_t* variable) {
    uint8_t value;
    asm volatile("movb %%cs:%1, %0" : "=q"(value) : "m"(*variable));
    return value;
}

uint8_t in_byte(uint16_t port) {
    uint8_t value;
    asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

void out_byte(uint16_t port, uint8_t value) {
    asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

void disable_interrupts() {
    asm volatile("cli" ::: "memory");
}

void enable_interrupts() {
    asm volatile("sti" ::: "memory");
}

uint16_t save_flags() {
    uint16_t flags;
    asm volatile("pushfw\n\tpopw %0" : "=rm"(flags));
    return flags;
}

void restore_flags(uint16_t flags) {
    asm volatile("pushw %0\n\tpopfw" : : "g"(flags) : "memory", "cc");
}

FarPointer handler_address(void (*handler)()) {
    return {static_cast<uint16_t>(reinterpret_cast<uintptr_t>(handler)), code_segment()};
}

// A busy-wait on a PC simply reads its flag again.
void spin_pause() {}

namespace x87 {
#define COPTEST_X87_IN_ASSEMBLY(function, OPERATION, waits, parameters, arguments) \
    void function parameters {                                                     \
        x87_asm::function arguments;                                               \
    }
COPTEST_X87_OPERATIONS(COPTEST_X87_IN_ASSEMBLY)
#undef COPTEST_X87_IN_ASSEMBLY
}  // namespace x87

}  // namespace pc
