// What translated code needs besides itself: the memory homes of the MSP430
// registers that have no 8086 register, the status-word reader, and the
// routines clang calls for what the MSP430 has no instruction for.
//
// Every routine follows the MSP430 convention as the translator maps it:
// arguments in R12 = AX, R13 = DX, R14, R15 (memory words); result in AX
// (DX:AX for 32 bits); R8 = DI, R9 = SI, R10 = CX and R4 to R7 kept; BX and
// BP free. Each sits in its own section so that the link keeps only what is
// called.
    .code16
    .arch i8086

#include "asm_routine.h"

    .section .bss.msp430_registers,"aw",@nobits
    .balign 2
    .globl  __msp430_r4, __msp430_r5, __msp430_r6, __msp430_r7
    .globl  __msp430_r11, __msp430_r14, __msp430_r15
__msp430_r4:    .skip 2
__msp430_r5:    .skip 2
__msp430_r6:    .skip 2
__msp430_r7:    .skip 2
__msp430_r11:   .skip 2
__msp430_r14:   .skip 2
__msp430_r15:   .skip 2

// BX = the MSP430 status register made from the flags: C (bit 0) = CF,
// Z (bit 1) = ZF, N (bit 2) = SF, V (bit 8) = OF. The translator has put the
// MSP430 meaning of the carry into CF before the call. Keeps every other
// register and the flags.
ROUTINE __msp430_status_word
    pushf
    pushw   %ax
    pushw   %cx
    pushf
    popw    %ax             // AX = OF bit 11, SF bit 7, ZF bit 6, CF bit 0
    movw    %ax, %bx
    andw    $0x0001, %bx    // C
    movb    $3, %cl
    shrw    %cl, %ax        // OF bit 8, SF bit 4, ZF bit 3
    movw    %ax, %cx
    andw    $0x0100, %cx    // V
    orw     %cx, %bx
    shrw    $1, %ax
    shrw    $1, %ax         // SF bit 2, ZF bit 1
    andw    $0x0006, %ax    // N, Z
    orw     %ax, %bx
    popw    %cx
    popw    %ax
    popf
    ret

// The end of every function that kept R8 to R10 and perhaps R7 down to R4:
// the translator turns its closing pops and RET into a jump to the entry of
// the first register it restores, so the pops are in the program once.
ROUTINE __msp430_return_r4
    popw    __msp430_r4
    .globl  __msp430_return_r5
__msp430_return_r5:
    popw    __msp430_r5
    .globl  __msp430_return_r6
__msp430_return_r6:
    popw    __msp430_r6
    .globl  __msp430_return_r7
__msp430_return_r7:
    popw    __msp430_r7
    .globl  __msp430_return_r8
__msp430_return_r8:
    popw    %di
    popw    %si
    popw    %cx
    ret

// R12 = R12 * R13, the low 16 bits of the product.
ROUTINE __mspabi_mpyi
    mulw    %dx
    ret

// R12:R13 = R12:R13 * R14:R15, the low 32 bits of the product.
ROUTINE __mspabi_mpyl
    pushw   %si
    movw    %ax, %si                // a low
    movw    %dx, %bx                // a high
    movw    __msp430_r15, %ax       // b high
    mulw    %si                     // b high * a low, low word counts
    movw    %ax, %bp
    movw    __msp430_r14, %ax       // b low
    mulw    %bx                     // b low * a high, low word counts
    addw    %ax, %bp
    movw    __msp430_r14, %ax
    mulw    %si                     // b low * a low, all 32 bits
    addw    %bp, %dx
    popw    %si
    ret

// The unsigned quotient and remainder of R12 / R13. The 8086's DIV would
// raise interrupt 0 on a zero divisor; these give a quotient of FFFFh and the
// dividend as remainder instead, as a shift-and-subtract divider does.
ROUTINE __mspabi_divu
    movw    %dx, %bx
    xorw    %dx, %dx
    testw   %bx, %bx
    jz      1f
    divw    %bx
    ret
1:  movw    $0xFFFF, %ax
    ret

ROUTINE __mspabi_remu
    movw    %dx, %bx
    xorw    %dx, %dx
    testw   %bx, %bx
    jz      1f
    divw    %bx
    movw    %dx, %ax
1:  ret

// Signed division rounds towards zero, as C++ does and IDIV does. A zero
// divisor gives -1 or 1 against the dividend's sign, and the remainder the
// dividend; -32768 / -1, which IDIV cannot hold, gives -32768 and 0.
ROUTINE __mspabi_divi
    movw    %dx, %bx
    cwd
    testw   %bx, %bx
    jz      2f
    cmpw    $-1, %bx
    je      1f
    idivw   %bx
    ret
1:  negw    %ax
    ret
2:  orw     $1, %dx
    movw    %dx, %ax
    ret

ROUTINE __mspabi_remi
    movw    %dx, %bx
    cwd
    testw   %bx, %bx
    jz      1f
    cmpw    $-1, %bx
    je      2f
    idivw   %bx
    movw    %dx, %ax
1:  ret
2:  xorw    %ax, %ax
    ret

// void* memmove(void* to, const void* from, size_t n): backwards when the
// ranges overlap with the destination above the source. memcpy, whose ranges
// never overlap, is the same routine: R12, R13, R14, and R12 back.
ROUTINE memmove
    .globl  memcpy
    .type   memcpy, @function
memcpy:
    pushw   %cx
    pushw   %si
    pushw   %di
    movw    %ax, %di
    movw    %dx, %si
    movw    __msp430_r14, %cx
    cmpw    %si, %di
    jbe     1f
    addw    %cx, %si
    decw    %si
    addw    %cx, %di
    decw    %di
    std
1:  rep movsb
    cld
    popw    %di
    popw    %si
    popw    %cx
    ret

// void* memset(void* to, int value, size_t n): R12, R13, R14.
ROUTINE memset
    pushw   %cx
    pushw   %di
    pushw   %ax
    movw    %ax, %di
    movw    %dx, %ax
    movw    __msp430_r14, %cx
    cld
    rep stosb
    popw    %ax
    popw    %di
    popw    %cx
    ret
