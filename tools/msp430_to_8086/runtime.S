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

// Signed division rounds towards zero, as C++ does. It divides the
// magnitudes with DIV: the 8086's IDIV raises interrupt 0 for a quotient of
// 8000h (-32768 / 1), which the 286 and later return, so it is not used. A
// zero divisor gives -1 or 1 against the dividend's sign and the dividend as
// remainder; -32768 / -1, which no 16-bit quotient holds, gives -32768 and 0.
ROUTINE __mspabi_divi
    movw    %ax, %bp
    xorw    %dx, %bp                // the quotient's sign
    call    __msp430_divide_magnitudes
    testw   %bp, %bp
    jns     1f
    negw    %ax
1:  ret

ROUTINE __mspabi_remi
    movw    %ax, %bp                // the remainder's sign is the dividend's
    call    __msp430_divide_magnitudes
    movw    %dx, %ax
    testw   %bp, %bp
    jns     1f
    negw    %ax
1:  ret

// AX = |R12| / |R13| and DX = the remainder, unsigned; FFFFh and |R12| for a
// zero divisor. |R12| is at most 8000h and DX is 0, so DIV cannot overflow.
ROUTINE __msp430_divide_magnitudes
    movw    %dx, %bx
    testw   %ax, %ax
    jns     1f
    negw    %ax
1:  testw   %bx, %bx
    jns     2f
    negw    %bx
2:  xorw    %dx, %dx
    testw   %bx, %bx
    jz      3f
    divw    %bx
    ret
3:  movw    %ax, %dx
    movw    $0xFFFF, %ax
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

// ---------------------------------------------------------------------------
// The rest of the routines clang 14 calls for 32- and 64-bit integers on the
// MSP430: variable shifts, the 64-bit product, and the 32- and 64-bit
// quotients and remainders. The divisions are shift-and-subtract, so a zero
// divisor gives a quotient of all ones and the dividend as remainder (with
// the signs as for __mspabi_divi); no instruction here can trap.

// R12:R13 shifted by R14 places (clang passes counts below 32).
ROUTINE __mspabi_slll
    movw    __msp430_r14, %bx
    testw   %bx, %bx
    jz      2f
1:  shlw    %ax
    rclw    %dx
    decw    %bx
    jnz     1b
2:  ret

ROUTINE __mspabi_srll
    movw    __msp430_r14, %bx
    testw   %bx, %bx
    jz      2f
1:  shrw    %dx
    rcrw    %ax
    decw    %bx
    jnz     1b
2:  ret

ROUTINE __mspabi_sral
    movw    __msp430_r14, %bx
    testw   %bx, %bx
    jz      2f
1:  sarw    %dx
    rcrw    %ax
    decw    %bx
    jnz     1b
2:  ret

// R12:R15 shifted by the int on the stack (the ordinary C convention: the
// first argument in R12 to R15, the second on the stack).
ROUTINE __ashldi3
    movw    %sp, %bp
    movw    2(%bp), %bx
    testw   %bx, %bx
    jz      2f
1:  shlw    %ax
    rclw    %dx
    rclw    __msp430_r14
    rclw    __msp430_r15
    decw    %bx
    jnz     1b
2:  ret

ROUTINE __lshrdi3
    movw    %sp, %bp
    movw    2(%bp), %bx
    testw   %bx, %bx
    jz      2f
1:  shrw    __msp430_r15
    rcrw    __msp430_r14
    rcrw    %dx
    rcrw    %ax
    decw    %bx
    jnz     1b
2:  ret

ROUTINE __ashrdi3
    movw    %sp, %bp
    movw    2(%bp), %bx
    testw   %bx, %bx
    jz      2f
1:  sarw    __msp430_r15
    rcrw    __msp430_r14
    rcrw    %dx
    rcrw    %ax
    decw    %bx
    jnz     1b
2:  ret

// R12:R15 = the low 64 bits of R12:R15 * R8:R11 (the helpers' convention:
// 64-bit operands in R8 to R11 and R12 to R15; R8 to R10 kept, as by every
// other routine). Each product of a word of one by a word of the
// other is added into the result at its place, on a frame of the stack:
//   0(%bp) .. 6 the result, 8 .. 12 three words for carries past it,
//   14 .. 20 R12 to R15, 22 .. 28 R8 to R11.
ROUTINE __mspabi_mpyll
    pushw   %cx
    pushw   %si
    pushw   %di
    pushw   __msp430_r11
    pushw   %cx
    pushw   %si
    pushw   %di
    pushw   __msp430_r15
    pushw   __msp430_r14
    pushw   %dx
    pushw   %ax
    xorw    %bx, %bx
    movw    $7, %cx
1:  pushw   %bx
    loop    1b
    movw    %sp, %bp
    xorw    %si, %si                // 2 * the word of R12:R15
2:  xorw    %di, %di                // 2 * the word of R8:R11
3:  movw    14(%bp,%si), %ax
    mulw    22(%bp,%di)
    movw    %si, %bx
    addw    %di, %bx
    addw    %bp, %bx                // the place of the product
    addw    %ax, (%bx)
    adcw    %dx, 2(%bx)
    adcw    $0, 4(%bx)
    adcw    $0, 6(%bx)
    addw    $2, %di
    movw    %si, %bx
    addw    %di, %bx
    cmpw    $6, %bx
    jbe     3b
    addw    $2, %si
    cmpw    $6, %si
    jbe     2b
    popw    %ax
    popw    %dx
    popw    __msp430_r14
    popw    __msp430_r15
    addw    $22, %sp
    popw    %di
    popw    %si
    popw    %cx
    ret

// R12:R13 / R14:R15, unsigned: the quotient in R12:R13, the remainder in
// BP:BX (for __mspabi_remul and the signed forms).
ROUTINE __mspabi_divul
    pushw   %cx
    pushw   %si
    pushw   %di
    xorw    %si, %si                // the remainder, DI:SI
    xorw    %di, %di
    movw    $32, %cx
1:  shlw    %ax                     // the dividend's top bit into the remainder
    rclw    %dx
    rclw    %si
    rclw    %di
    jc      2f                      // past 32 bits: above any divisor
    cmpw    __msp430_r15, %di
    jb      3f
    ja      2f
    cmpw    __msp430_r14, %si
    jb      3f
2:  subw    __msp430_r14, %si
    sbbw    __msp430_r15, %di
    incw    %ax                     // the quotient's bit (the shift left it 0)
3:  loop    1b
    movw    %si, %bx
    movw    %di, %bp
    popw    %di
    popw    %si
    popw    %cx
    ret

ROUTINE __mspabi_remul
    call    __mspabi_divul
    movw    %bx, %ax
    movw    %bp, %dx
    ret

// The magnitudes of R12:R13 and R14:R15, in place.
ROUTINE __msp430_magnitudes32
    testw   %dx, %dx
    jns     1f
    notw    %dx
    negw    %ax
    sbbw    $-1, %dx
1:  movw    __msp430_r15, %bx
    testw   %bx, %bx
    jns     2f
    notw    __msp430_r15
    negw    __msp430_r14
    sbbw    $-1, __msp430_r15
2:  ret

ROUTINE __mspabi_divli
    movw    %dx, %bx
    xorw    __msp430_r15, %bx
    pushw   %bx                     // the quotient's sign
    call    __msp430_magnitudes32
    call    __mspabi_divul
    popw    %bx
    testw   %bx, %bx
    jns     1f
    notw    %dx
    negw    %ax
    sbbw    $-1, %dx
1:  ret

ROUTINE __mspabi_remli
    pushw   %dx                     // the remainder's sign is the dividend's
    call    __msp430_magnitudes32
    call    __mspabi_divul
    movw    %bx, %ax
    movw    %bp, %dx
    popw    %bx
    testw   %bx, %bx
    jns     1f
    notw    %dx
    negw    %ax
    sbbw    $-1, %dx
1:  ret

    .macro NEGATE64 w0, w1, w2, w3
    notw    \w0
    notw    \w1
    notw    \w2
    notw    \w3
    addw    $1, \w0
    adcw    $0, \w1
    adcw    $0, \w2
    adcw    $0, \w3
    .endm

// R8:R11 / R12:R15, unsigned, for the four routines below them: the quotient
// in R12:R15 and the remainder in DI:SI:CX:R11. The dividend and the quotient
// that replaces it bit by bit are on a frame of the stack with the divisor:
// 0(%bp) .. 6 the divisor, 8 .. 14 the dividend; the remainder is in
// DI:SI:DX:AX.
ROUTINE __msp430_divide64
    pushw   __msp430_r11
    pushw   %cx
    pushw   %si
    pushw   %di
    pushw   __msp430_r15
    pushw   __msp430_r14
    pushw   %dx
    pushw   %ax
    movw    %sp, %bp
    xorw    %ax, %ax
    xorw    %dx, %dx
    xorw    %si, %si
    xorw    %di, %di
    movw    $64, %cx
1:  shlw    8(%bp)
    rclw    10(%bp)
    rclw    12(%bp)
    rclw    14(%bp)
    rclw    %ax
    rclw    %dx
    rclw    %si
    rclw    %di
    jc      2f
    cmpw    6(%bp), %di
    jb      3f
    ja      2f
    cmpw    4(%bp), %si
    jb      3f
    ja      2f
    cmpw    2(%bp), %dx
    jb      3f
    ja      2f
    cmpw    0(%bp), %ax
    jb      3f
2:  subw    0(%bp), %ax
    sbbw    2(%bp), %dx
    sbbw    4(%bp), %si
    sbbw    6(%bp), %di
    incw    8(%bp)
3:  loop    1b
    movw    %di, __msp430_r11
    movw    %si, %cx
    movw    %dx, %si
    movw    %ax, %di
    movw    8(%bp), %ax
    movw    10(%bp), %dx
    movw    12(%bp), %bx
    movw    %bx, __msp430_r14
    movw    14(%bp), %bx
    movw    %bx, __msp430_r15
    addw    $16, %sp
    ret

// The remainder of __msp430_divide64 in R12:R15.
ROUTINE __msp430_remainder64
    call    __msp430_divide64
    movw    %di, %ax
    movw    %si, %dx
    movw    %cx, __msp430_r14
    movw    __msp430_r11, %bx
    movw    %bx, __msp430_r15
    ret

// The magnitudes of R8:R11 and R12:R15, in place.
ROUTINE __msp430_magnitudes64
    movw    __msp430_r11, %bx
    testw   %bx, %bx
    jns     1f
    NEGATE64 %di, %si, %cx, __msp430_r11
1:  movw    __msp430_r15, %bx
    testw   %bx, %bx
    jns     2f
    NEGATE64 %ax, %dx, __msp430_r14, __msp430_r15
2:  ret

// The four 64-bit divisions as clang calls them: the dividend in R8:R11,
// the divisor in R12:R15, the result in R12:R15, and R8 to R10 kept (clang
// keeps values there across these calls as across any other); R11 is lost.
ROUTINE __mspabi_divull
    pushw   %cx
    pushw   %si
    pushw   %di
    call    __msp430_divide64
    jmp     __msp430_return_r8

ROUTINE __mspabi_remull
    pushw   %cx
    pushw   %si
    pushw   %di
    call    __msp430_remainder64
    jmp     __msp430_return_r8

ROUTINE __mspabi_divlli
    pushw   %cx
    pushw   %si
    pushw   %di
    movw    __msp430_r11, %bx
    xorw    __msp430_r15, %bx
    pushw   %bx                     // the quotient's sign
    call    __msp430_magnitudes64
    call    __msp430_divide64
    jmp     __msp430_signed64

ROUTINE __mspabi_remlli
    pushw   %cx
    pushw   %si
    pushw   %di
    pushw   __msp430_r11            // the remainder's sign is the dividend's
    call    __msp430_magnitudes64
    call    __msp430_remainder64
    jmp     __msp430_signed64

// R12:R15 negated when the word on the stack is negative; then R8 to R10
// back from the stack under it, and the return.
ROUTINE __msp430_signed64
    popw    %bx
    testw   %bx, %bx
    jns     1f
    NEGATE64 %ax, %dx, __msp430_r14, __msp430_r15
1:  jmp     __msp430_return_r8
