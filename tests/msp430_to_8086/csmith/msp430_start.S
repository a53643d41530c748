; The start of a csmith program on the MSP430 simulator: a stack below the
; vectors, main(1, 0), then the CPU switched off, which ends the run.
    .section .text.start,"ax",@progbits
    .globl  _start
_start:
    mov     #0xFF80, r1
    mov     #1, r12
    clr     r13
    call    #main
    .globl  csmith_halt
csmith_halt:
    bis     #0x10, r2
    jmp     csmith_halt

    .section .vectors,"a",@progbits
    .short  _start
