// For the 8086 assembly written by hand beside the translated code (the
// runtime here, the machine layer in src/pc/real/): each routine in a section
// of its own, as clang's -ffunction-sections puts every translated function,
// so that the link keeps only what is called.
    .macro ROUTINE name
    .section .text.\name,"ax",@progbits
    .globl  \name
    .type   \name, @function
\name:
    .endm
