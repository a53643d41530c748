// The machine interface (pc/pc.h) on a PC under DOS, in 8086 and 8087 code
// for the calling convention of the translated system code: arguments in
// AX, DX, then the words __msp430_r14 and __msp430_r15 (a structure passed by
// value lies on the stack above the return address); results in AX; CX, SI
// and DI kept; BX and BP free. Every routine returns with DS = ES = SS = the
// program's data segment and the direction flag clear (call_video leaves
// that to the BIOS's video service, which keeps them).
//
// The translator pastes the bodies of the smallest routines at their calls
// (out_byte, the interrupt flag's and the flags' routines, spin_pause and the
// coprocessor's but FNSTCW's; tools/msp430_to_8086/x86_leaf_routines.h keeps
// them as a table): a change to one of those is made there too, and the
// translator's tests fail until it is.
    .code16
    .arch i8086
    .arch .8087

#include "tools/msp430_to_8086/asm_routine.h"

    // Offsets in pc::Registers.
    .set    REG_AX, 0
    .set    REG_BX, 2
    .set    REG_CX, 4
    .set    REG_DX, 6
    .set    REG_SI, 8
    .set    REG_DI, 10
    .set    REG_BP, 12
    .set    REG_FLAGS, 14

// The INT instructions of the vectors the program calls, each with a RET
// behind it: the routines below load the service's registers and call one.
// The processor itself then reads the vector and enters the handler, as a
// program's own INT would; no vector is read here.
    .section .text.interrupt_stubs,"ax",@progbits
interrupt_stubs:
    int     $0x10
    ret
    int     $0x16
    ret
    int     $0x21
    ret
    int     $0x29
    ret
interrupt_stubs_end:
    .set    STUB_SIZE, 3

// void call_video(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx)
//
// The registers come in AX, DX and the homes of R14 and R15 and go to the
// BIOS straight from there; nothing comes back. The BIOS's video service
// keeps every register that gives nothing back, SI, DI, DS and ES included
// (BP is free here, which some early BIOSes scroll with), and returns with
// IRET, which gives back the caller's flags, IF included: only CX needs
// keeping. It is kept in the home of R14, which the calling convention lets
// a routine change: one exchange puts CX there and the argument in CX, the
// second puts it back, one instruction fewer than a push, a load and a pop.
// Every character drawn is two of these calls, so the INT is this
// routine's own rather than the stub's: a CALL and RET to the stub would add
// some 40 clocks of an 8088 to each.
ROUTINE _ZN2pc10call_videoEtttt
    movw    %dx, %bx
    xchgw   __msp430_r14, %cx
    movw    __msp430_r15, %dx
    int     $0x10
    xchgw   __msp430_r14, %cx
    ret

// void call_interrupt(uint8_t vector, Registers& regs)
//
// Finds the vector's stub by the INT's operand byte and enters it with every
// register of the set loaded; the stub's own RET comes back to store what the
// handler left. A handler may return with RETF 2 and its own IF (the
// keyboard's does): the caller's flags are put back at the end. A vector
// without a stub leaves the set as it was, with the carry flag set.
ROUTINE _ZN2pc14call_interruptEhRNS_9RegistersE
    pushw   %cx
    pushw   %si
    pushw   %di
    movw    %dx, %si
    movw    $interrupt_stubs + 1, %bx
1:  cmpb    %al, %cs:(%bx)
    je      2f
    addw    $STUB_SIZE, %bx
    cmpw    $interrupt_stubs_end + 1, %bx
    jne     1b
    orw     $1, REG_FLAGS(%si)
    jmp     interrupt_left
2:  pushw   %si                 // the set's address, for the way back
    pushf                       // the caller's flags, put back at the end
    movw    $interrupt_returned, %ax
    pushw   %ax
    decw    %bx
    pushw   %bx                 // the stub
    jmp     enter_with_set

// void call_far_as_interrupt(FarPointer entry, Registers& regs)
//
// The processor enters an interrupt by pushing the flags and making a far
// call; the same frame here, without clearing IF, lets the entry point find
// what an interrupt handler finds and leave with IRET or RETF 2.
ROUTINE _ZN2pc21call_far_as_interruptENS_10FarPointerERNS_9RegistersE
    pushw   %cx
    pushw   %si
    pushw   %di
    movw    %ax, %si
    movw    %sp, %bp
    pushw   %si
    pushf
    pushf
    pushw   %cs
    movw    $interrupt_returned, %ax
    pushw   %ax
    pushw   10(%bp)             // entry.segment
    pushw   8(%bp)              // entry.offset
    movw    $enter_far, %ax
    pushw   %ax

// Loads every register of the set at SI, BP and SI included, and goes with
// RET to the address on top of the stack. SS stays the data segment
// throughout and gives the way back to DS, ES and the set.
enter_with_set:
    movw    REG_AX(%si), %ax
    movw    REG_BX(%si), %bx
    movw    REG_CX(%si), %cx
    movw    REG_DX(%si), %dx
    movw    REG_DI(%si), %di
    movw    REG_BP(%si), %bp
    movw    REG_SI(%si), %si
    ret
enter_far:
    lret

// The handler's IRET or RETF 2 (through the stub, or from the far entry)
// comes back here, with the caller's flags and the set's address on top of
// the stack.
interrupt_returned:
    pushf
    pushw   %si
    pushw   %bp
    movw    %sp, %bp
    movw    8(%bp), %si
    pushw   %ss
    popw    %ds
    pushw   %ss
    popw    %es
    movw    %ax, REG_AX(%si)
    movw    %bx, REG_BX(%si)
    movw    %cx, REG_CX(%si)
    movw    %dx, REG_DX(%si)
    movw    %di, REG_DI(%si)
    popw    REG_BP(%si)
    popw    REG_SI(%si)
    popw    REG_FLAGS(%si)
    popf                        // the caller's interrupt flag, whatever the handler did
    popw    %ax
    cld
interrupt_left:
    popw    %di
    popw    %si
    popw    %cx
    ret

// uint8_t read_byte(uint16_t segment, uint16_t offset)
ROUTINE _ZN2pc9read_byteEtt
    movw    %ax, %es
    movw    %dx, %bx
    movb    %es:(%bx), %al
    movb    $0, %ah
    pushw   %ss
    popw    %es
    ret

// void write_byte(uint16_t segment, uint16_t offset, uint8_t value)
ROUTINE _ZN2pc10write_byteEtth
    movw    %ax, %es
    movw    %dx, %bx
    movb    __msp430_r14, %al
    movb    %al, %es:(%bx)
    pushw   %ss
    popw    %es
    ret

// uint16_t read_word(uint16_t segment, uint16_t offset)
ROUTINE _ZN2pc9read_wordEtt
    movw    %ax, %es
    movw    %dx, %bx
    movw    %es:(%bx), %ax
    pushw   %ss
    popw    %es
    ret

// void write_word(uint16_t segment, uint16_t offset, uint16_t value)
ROUTINE _ZN2pc10write_wordEttt
    movw    %ax, %es
    movw    %dx, %bx
    movw    __msp430_r14, %ax
    movw    %ax, %es:(%bx)
    pushw   %ss
    popw    %es
    ret

// uint8_t read_code_byte(const uint8_t* variable)
ROUTINE _ZN2pc14read_code_byteEPKh
    movw    %ax, %bx
    movb    %cs:(%bx), %al
    movb    $0, %ah
    ret

// uint8_t in_byte(uint16_t port)
ROUTINE _ZN2pc7in_byteEt
    movw    %ax, %dx
    inb     %dx, %al
    movb    $0, %ah
    ret

// void out_byte(uint16_t port, uint8_t value)
ROUTINE _ZN2pc8out_byteEth
    xchgw   %ax, %dx
    outb    %al, %dx
    ret

ROUTINE _ZN2pc18disable_interruptsEv
    cli
    ret

ROUTINE _ZN2pc17enable_interruptsEv
    sti
    ret

// uint16_t save_flags()
ROUTINE _ZN2pc10save_flagsEv
    pushf
    popw    %ax
    ret

// void restore_flags(uint16_t flags)
ROUTINE _ZN2pc13restore_flagsEt
    pushw   %ax
    popf
    ret

// FarPointer handler_address(void (*handler)()): the result is returned
// through the address in AX.
ROUTINE _ZN2pc15handler_addressEPFvvE
    movw    %ax, %bx
    movw    %dx, (%bx)
    movw    %cs, 2(%bx)
    ret

// A busy-wait on a PC simply reads its flag again.
ROUTINE _ZN2pc10spin_pauseEv
    ret

// The coprocessor instructions, each taking the address of its operand in
// AX. An 8088 or 8086 does not wait for a busy 8087 by itself, so every
// wait form has an FWAIT in front, as 8087 assemblers put one; the no-wait
// forms have the NOP that stands where that WAIT would be. Where the
// coprocessor stores a result that the processor reads next (FSTP, FNSTSW),
// an FWAIT after the store makes the processor wait until it is there.

ROUTINE _ZN2pc3x876fninitEv
    nop
    fninit
    ret

// FNSTCW is the probe's store: no WAIT, since without a coprocessor nothing
// would answer one. An 8087 takes the instruction from the bus as the
// processor decodes it and stores the word on its own while the processor
// goes on, so the processor must not read the word before that store is
// done. The slowest case is an 8087 beside an 8088 at 4.77 MHz: up to about
// 24 clocks for FNSTCW, then asking for the bus (RQ/GT, up to one 4-clock
// bus cycle of the processor's plus the hand-over) and writing the word in
// two 8-bit bus cycles of 4 clocks: about 40 clocks, 8.4 microseconds. The
// loop below runs LOOP 50 times: 49 jumps of 17 clocks on an 8088 or 8086,
// over 830 clocks (about 175 microseconds at 4.77 MHz), and still 8 clocks
// a jump, some 400 clocks, on a 286, whose 287 may run at a third of the
// processor's clock and needs about 24 of its own clocks: 72 of the
// processor's. The margin costs nothing: the probe runs once.
ROUTINE _ZN2pc3x876fnstcwEPt
    movw    %ax, %bx
    nop
    fnstcw  (%bx)
    pushw   %cx
    movw    $50, %cx
1:  loop    1b
    popw    %cx
    ret

ROUTINE _ZN2pc3x876fnsaveEPh
    movw    %ax, %bx
    nop
    fnsave  (%bx)
    ret

ROUTINE _ZN2pc3x875fwaitEv
    fwait
    ret

ROUTINE _ZN2pc3x876frstorEPKh
    movw    %ax, %bx
    fwait
    frstor  (%bx)
    ret

ROUTINE _ZN2pc3x876fild16EPKs
    movw    %ax, %bx
    fwait
    filds   (%bx)
    ret

ROUTINE _ZN2pc3x875fld32EPKm
    movw    %ax, %bx
    fwait
    flds    (%bx)
    ret

ROUTINE _ZN2pc3x876fstp32EPm
    movw    %ax, %bx
    fwait
    fstps   (%bx)
    fwait
    ret

ROUTINE _ZN2pc3x876fmul32EPKm
    movw    %ax, %bx
    fwait
    fmuls   (%bx)
    ret

ROUTINE _ZN2pc3x876fdiv32EPKm
    movw    %ax, %bx
    fwait
    fdivs   (%bx)
    ret

ROUTINE _ZN2pc3x876fsub32EPKm
    movw    %ax, %bx
    fwait
    fsubs   (%bx)
    ret

ROUTINE _ZN2pc3x877fcomp32EPKm
    movw    %ax, %bx
    fwait
    fcomps  (%bx)
    ret

// The status word is read after a compare. FNSTSW does not wait for the
// coprocessor, and an 8087 still busy with the FCOMP in front of it would store
// a status word whose condition codes are not yet set (its busy bit is): the
// FWAIT first lets the compare finish. The FWAIT after it holds the processor
// until the word is in memory.
ROUTINE _ZN2pc3x876fnstswEPt
    movw    %ax, %bx
    fwait
    nop
    fnstsw  (%bx)
    fwait
    ret
