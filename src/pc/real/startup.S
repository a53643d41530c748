// Program start-up under DOS.
//
// DOS enters at _start with CS:IP and SS:SP from the executable's header and
// DS = ES = the PSP. SS is already the program's data segment. The file keeps
// the initialised data straight after the code, where DOS loads it at offset 0
// of the data segment; its place at run time is above the 2000-byte stack, so
// it is moved up by the stack's size (backwards: the two ranges may overlap)
// before anything uses the stack, and the zero-initialised data after it is
// cleared, which DOS does not do. The header's stack pointer lies above all of
// it, so nothing DOS or an interrupt pushes before the move can touch the data.
// Then SP = 07D0h, and the compiled code runs with DS = ES = SS and the
// direction flag clear, as it assumes everywhere.
//
// The memory model: one segment for data and stack, DS = ES = SS, set here
// and nowhere else for good. The compiled code comes from the MSP430, which
// has one address space, so the translation relies on it: the address of a
// local variable (an offset from SS) is passed as an ordinary data pointer
// (used with DS), and memcpy, memmove and memset write through ES with REP
// MOVSB and REP STOSB. Routines that borrow ES or DS for a far address put
// them back before they return (the instruction check's --startup option
// shows that); data pointers that the translation carries in BP say DS.
//
// The word program_data_segment stays in the code segment for the interrupt
// handlers, which find DS unknown and load it from there.
//
// The symbols __data_size, __data_load_last, __data_run_last, __bss_start,
// __bss_words and __stack_top come from the linker script (dos_exe.ld).
    .code16
#if !defined(COPTEST_M16)
    .arch i8086
#endif

    .section .text.startup_entry,"ax",@progbits
    .globl  _start
    .type   _start, @function
_start:
    movw    %ss, %ax
    movw    %ax, %ds
    movw    %ax, %es
    movw    %ax, %cs:program_data_segment
    std
    movw    $__data_load_last, %si
    movw    $__data_run_last, %di
    movw    $__data_size, %cx
    rep movsb
    cld
    // The zero-initialised data is a whole number of words (dos_exe.ld
    // aligns its end) and starts on a word: a word at a time is some
    // 3 ms less on a 4.77 MHz 8088 than a byte at a time.
    movw    $__bss_start, %di
    movw    $__bss_words, %cx
    xorw    %ax, %ax
    rep stosw
#if defined(COPTEST_M16)
    // The DOSBox harness is -m16 code, which keeps a 32-bit stack pointer and
    // calls with 32-bit return addresses.
    movl    $__stack_top, %esp
    calll   _Z13program_entryv
#else
    movw    $__stack_top, %sp
    call    _Z13program_entryv
#endif
1:  hlt
    jmp     1b
    .size   _start, . - _start

    // Among the code segment's variables, not inside the code, so that a
    // disassembly of the code never reads it as instructions.
    .section .code_data,"aw",@progbits
    .balign 2
    .globl  program_data_segment
program_data_segment:
    .word   0
