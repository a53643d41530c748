; FPUSTATE.COM: runs B:\COPTEST.EXE SA as a child (int 21h 4B00h) on a
; coprocessor left in a state of its own making, and says whether the state
; the child left is FNINIT of that state, byte for byte in the FNSAVE image:
;   FPUSTATE: BEFORE CW cccc SW ssss TW tttt
;   FPUSTATE: AFTER CW cccc SW ssss TW tttt
;   FPUSTATE: SAME AS FNINIT OF THE STATE BEFORE   (or DIFFERS AT BYTE nn)
; 8086 and 8087 code; a .COM program.
bits 16
cpu 8086
org 0x100

IMAGE_BYTES equ 94

start:
        mov     sp, stack_top
        ; Give back the memory past the stack, for the child.
        mov     bx, (stack_top - start + 0x100 + 15) / 16
        mov     ah, 0x4a
        int     0x21
        jc      no_memory

        ; A state no program starts with: chopping, 53-bit precision, every
        ; exception masked, four registers loaded, a precision flag raised.
        fninit
        fldcw   [distinct_control]
        fldpi
        fld1
        fldl2t
        fld1
        fldpi
        fdivp   st1, st0
        fnsave  [before]
        fwait
        frstor  [before]
        fwait

        mov     [exec_block + 4], cs
        mov     [exec_block + 8], cs
        mov     [exec_block + 12], cs
        mov     [saved_sp], sp
        mov     dx, program
        mov     bx, exec_block
        mov     ax, 0x4b00
        int     0x21
        ; DOS keeps no register but CS and IP across the child.
        cli
        mov     bx, cs
        mov     ss, bx
        mov     sp, [cs:saved_sp]
        sti
        mov     ds, bx
        mov     es, bx
        jc      exec_failed

        fnsave  [after]
        fwait
        frstor  [before]
        fninit
        fnsave  [expected]
        fwait

        mov     si, before
        mov     dx, before_text
        call    show_environment
        mov     si, after
        mov     dx, after_text
        call    show_environment

        mov     si, after
        mov     di, expected
        mov     cx, IMAGE_BYTES
        cld
        repe    cmpsb
        jne     differs
        mov     dx, same_text
        mov     ah, 0x09
        int     0x21
        jmp     done
differs:
        mov     dx, differs_text
        mov     ah, 0x09
        int     0x21
        mov     ax, IMAGE_BYTES - 1
        sub     ax, cx
        call    show_byte
        mov     dx, line_end
        mov     ah, 0x09
        int     0x21
        jmp     done

exec_failed:
        mov     dx, exec_failed_text
        mov     ah, 0x09
        int     0x21
        jmp     done
no_memory:
        mov     dx, no_memory_text
        mov     ah, 0x09
        int     0x21
done:
        mov     ax, 0x4c00
        int     0x21

; The "$" text at DX, then the control, status and tag words of the image at SI.
show_environment:
        mov     ah, 0x09
        int     0x21
        mov     ax, [si]
        call    show_word
        mov     dx, status_text
        mov     ah, 0x09
        int     0x21
        mov     ax, [si + 2]
        call    show_word
        mov     dx, tag_text
        mov     ah, 0x09
        int     0x21
        mov     ax, [si + 4]
        call    show_word
        mov     dx, line_end
        mov     ah, 0x09
        int     0x21
        ret

show_word:
        push    ax
        mov     al, ah
        call    show_byte
        pop     ax
show_byte:
        push    ax
        mov     cl, 4
        shr     al, cl
        call    show_digit
        pop     ax
        and     al, 0x0f
show_digit:
        add     al, '0'
        cmp     al, '9'
        jbe     .shown
        add     al, 'A' - '9' - 1
.shown:
        mov     dl, al
        mov     ah, 0x02
        int     0x21
        ret

program:          db 'B:\COPTEST.EXE', 0
tail:             db 3, ' SA', 13
before_text:      db 'FPUSTATE: BEFORE CW $'
after_text:       db 'FPUSTATE: AFTER CW $'
status_text:      db ' SW $'
tag_text:         db ' TW $'
same_text:        db 'FPUSTATE: SAME AS FNINIT OF THE STATE BEFORE', 13, 10, '$'
differs_text:     db 'FPUSTATE: DIFFERS AT BYTE $'
exec_failed_text: db 'FPUSTATE: EXEC FAILED', 13, 10, '$'
no_memory_text:   db 'FPUSTATE: NO MEMORY', 13, 10, '$'
line_end:         db 13, 10, '$'
distinct_control: dw 0x0e7f

        align   2
exec_block:       dw 0                  ; the environment: the parent's
                  dw tail, 0
                  dw 0x5c, 0            ; the FCBs of the PSP
                  dw 0x6c, 0
saved_sp:         dw 0
before:           times IMAGE_BYTES db 0
after:            times IMAGE_BYTES db 0
expected:         times IMAGE_BYTES db 0
        align   2
                  times 512 db 0
stack_top:
