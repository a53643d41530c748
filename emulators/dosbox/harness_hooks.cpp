// The harness's interrupt entries: int 08h (timer), int 10h (video) and
// int 16h (keyboard), and the stub that ends a child that ran too long.
//
// Each entry saves everything the child had, moves to the harness's own data
// segment and stack (the C++ code assumes SS = DS), calls its C++ handler with
// the child's AX, comes back to the child's stack with every register as it
// was, and jumps on to the vector it replaced, so that the original handler
// answers the request and returns straight to the child.
//
// The handler finds the child's interrupt frame (IP, CS, flags) at
// hook_saved_ss:hook_saved_esp + HOOK_FRAME_OFFSET (harness.cpp).
asm(R"(
    .macro HARNESS_HOOK entry, handler, previous
    .globl  \entry
    .type   \entry, @function
\entry:
    pushfw
    pushw   %ds
    pushw   %es
    pushw   %fs
    pushw   %gs
    pushal
    movzwl  %ax, %edx
    movw    %cs:program_data_segment, %ax
    movw    %ax, %ds
    movw    %ax, %es
    movw    %ss, hook_saved_ss
    movl    %esp, hook_saved_esp
    movw    %ax, %ss
    movl    $hook_stack + HOOK_STACK_SIZE, %esp
    cld
    movl    %edx, %eax
    calll   \handler
    movw    hook_saved_ss, %ss
    movl    hook_saved_esp, %esp
    popal
    popw    %gs
    popw    %fs
    popw    %es
    popw    %ds
    popfw
    ljmpw   *%cs:\previous
    .size   \entry, . - \entry
    .endm

    .set    HOOK_STACK_SIZE, 1024

    .pushsection .text.harness_hooks,"ax",@progbits
    HARNESS_HOOK timer_hook, harness_on_timer, previous_timer_vector
    HARNESS_HOOK video_hook, harness_on_video, previous_video_vector
    HARNESS_HOOK keyboard_hook, harness_on_keyboard, previous_keyboard_vector

    # Reached through the child's interrupt frame, which the timer handler
    # pointed here: ends the child as if it had asked DOS to.
    .globl  stop_child
    .type   stop_child, @function
stop_child:
    movw    $0x4CFF, %ax
    int     $0x21
    jmp     stop_child
    .size   stop_child, . - stop_child

    # The vectors the entries jump on to, kept where the entries can reach
    # them with nothing but CS.
    .globl  previous_timer_vector, previous_video_vector, previous_keyboard_vector
previous_timer_vector:
    .word   0, 0
previous_video_vector:
    .word   0, 0
previous_keyboard_vector:
    .word   0, 0
    .popsection

    .globl  hook_stack
    .pushsection .bss.hook_stack,"aw",@nobits
    .balign 4
hook_stack:
    .skip   HOOK_STACK_SIZE
    .popsection
)");
