; A boot sector that tries out the rigs that watch a booted machine from
; outside: it shows "RIG READY" with the coprocessor's control word after
; FNINIT (0000 when none stores it), then each key the BIOS gives as
; "KEY hhhh" (AH:AL) on row 2, and on 'q' it ends: "RETURN CODE 07" on
; row 4, halted for good (with interrupts on, so that time still passes
; for a debugger that steps the machine). 8086 code.
bits 16
org 0x7c00

start:
    cli
    xor ax, ax
    mov ds, ax
    mov ss, ax
    mov sp, 0x7c00
    sti
    mov ax, 0x0003              ; 80x25 colour text, cleared
    int 0x10
    mov ax, 0xb800
    mov es, ax

    mov word [control_word], 0
    cli
    nop
    fninit
    nop
    fnstcw [control_word]
    sti
    mov cx, 100                 ; an 8087 stores late
.settle:
    loop .settle

    xor di, di
    mov si, ready
    call text
    mov ax, [control_word]
    call hex_word

.next_key:
    xor ah, ah
    int 0x16
    push ax
    mov di, 2 * 160
    mov si, key
    call text
    pop ax
    push ax
    call hex_word
    pop ax
    cmp al, 'q'
    jne .next_key
    mov di, 4 * 160
    mov si, ended
    call text
.halt:
    hlt
    jmp .halt

; The text at DS:SI, up to its 0, to ES:DI in bright white on blue.
text:
    mov ah, 0x1f
.char:
    lodsb
    test al, al
    jz .done
    stosw
    jmp .char
.done:
    ret

; AX in four hex digits at ES:DI.
hex_word:
    mov cx, 4
.digit:
    push cx
    mov cl, 4
    rol ax, cl
    pop cx
    push ax
    and al, 0x0f
    add al, '0'
    cmp al, '9'
    jbe .shown
    add al, 'A' - '9' - 1
.shown:
    mov ah, 0x1f
    stosw
    pop ax
    loop .digit
    ret

ready db 'RIG READY ', 0
key db 'KEY ', 0
ended db 'RETURN CODE 07', 0
control_word dw 0

times 510 - ($ - $$) db 0
dw 0xaa55
; the rest of a 360 KB floppy
times 360 * 1024 - ($ - $$) db 0
