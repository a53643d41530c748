; The 64-bit product and divisions as clang calls them, with the first
; operand in R8:R11 and the second in R12:R15, on top of the C routines of
; msp430_helpers.c, which take the first in R12:R15 and the second on the
; stack. R8 to R10 are kept, as the C routines keep them.
    .macro  BUILTIN64 name, routine
    .section .text.\name,"ax",@progbits
    .globl  \name
\name:
    push    r15
    push    r14
    push    r13
    push    r12
    mov     r8, r12
    mov     r9, r13
    mov     r10, r14
    mov     r11, r15
    call    #\routine
    add     #8, r1
    ret
    .endm

    BUILTIN64 __mspabi_mpyll, coptest_mpyll
    BUILTIN64 __mspabi_divull, coptest_divull
    BUILTIN64 __mspabi_remull, coptest_remull
    BUILTIN64 __mspabi_divlli, coptest_divlli
    BUILTIN64 __mspabi_remlli, coptest_remlli
