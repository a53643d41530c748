// The timer-tick (int 1Ch) handler of the DOS build. It is entered from the
// BIOS timer interrupt with DS unknown: it saves DS, the one register it
// touches, loads the program's data segment from the code segment and raises
// tick_flag with interrupts held off for the store.
    .code16
    .arch i8086

    .section .text.tick_hook,"ax",@progbits
    .globl  tick_hook
    .type   tick_hook, @function
tick_hook:
    pushw   %ds
    movw    %cs:program_data_segment, %ds
    cli
    movb    $1, tick_flag
    sti
    popw    %ds
    iret
    .size   tick_hook, . - tick_hook
