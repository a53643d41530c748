; The DOS stand-in: runs COPTEST.EXE on a PC that has no DOS, with the few
; DOS services the program uses (int 21h 06h, 07h, 0Bh, 4Ch, 51h, int 20h and
; int 29h) served through the BIOS as DOS's console driver serves them. It
; builds the program's PSP with the command tail, checks the MZ header
; against the file and the memory, copies the load module behind the PSP,
; applies its relocations and starts it with the registers as DOS's EXEC
; leaves them for an EXE. A DOS call it does not serve ends the run.
;
; Two builds of this one source:
;
; - The boot build (the default), on coptest.img: the boot sector loads it to
;   0060:0000 and starts it with DL = the boot drive. It reads the disk's
;   FAT12 file system through int 13h, loads COPTEST.EXE from it and takes
;   the command tail from the one-line file TAIL.TXT (none or empty: no
;   tail). After the program's exit it shows the return code and waits for a
;   key, then boots again through int 19h. Every error is said on the screen
;   before that wait; an unserved DOS call is said and the machine halts.
;
; - The MAME rig's build (-DMAME_RIG): the autoboot script
;   (emulators/mame/coptest.lua) puts this image at 0060:0000 when the BIOS
;   issues its boot interrupt and points that interrupt here. For each child
;   the script names, the stand-in sets the video mode and page, builds the
;   PSP with the command tail, loads the MZ image the script left in memory
;   and starts it. Everything the script wants to see passes through the
;   mailbox below: the stand-in fills it and writes the event into the
;   doorbell byte, and the script, whose write tap on that byte runs inside
;   that very memory write, takes the event from the written value, reads
;   the rest and answers in the mailbox before the next instruction. The
;   hooks on int 08h, 10h and 16h ring on every timer tick, video call and
;   keyboard call, so that the script counts the child's progress and presses
;   keys at its own keyboard requests; they and the DOS services ring again
;   when the call returns, so that the script can sum the emulated time spent
;   inside each service. A ring takes no emulated time of its own beyond the
;   instruction that writes the doorbell.
;
; The offsets of the mailbox are fixed: emulators/mame/coptest.lua reads and
; writes them by number, and the boot sector looks for the magic at 04h.
; The build names the map of the sections (code and data) for the
; instruction check.
%ifdef MAP_FILE
[map sections MAP_FILE]
%endif
        cpu     8086
        bits    16

STAND_IN_SEGMENT equ    0060h

; Events (the mailbox's event byte when the doorbell rings).
EV_NEXT         equ     1       ; ready for the next child: the script fills the child fields
EV_START        equ     2       ; the child is loaded and starts now
EV_ENDED        equ     3       ; the child ended through int 21h 4Ch or int 20h
EV_STOPPED      equ     4       ; the child was stopped at the script's request
EV_TICK         equ     5       ; a timer tick, after the BIOS's handler
EV_VIDEO        equ     6       ; int 10h, before the BIOS sees it (AX in the mailbox)
EV_KEYBOARD     equ     7       ; int 16h, before the BIOS sees it
EV_DOS          equ     8       ; int 21h, int 20h or int 29h (interrupt number in vector)
EV_UNSUPPORTED  equ     9       ; a DOS call the stand-in does not provide: the run fails
EV_VIDEO_DONE   equ     10      ; int 10h came back from the BIOS
EV_KEYBOARD_DONE equ    11      ; int 16h came back from the BIOS
EV_DOS_DONE     equ     12      ; an int 21h or int 29h service returns to its caller
EV_TIMER        equ     13      ; a timer interrupt comes in, before the BIOS's handler
EV_CALIBRATE    equ     14      ; one end of a timed stretch of the calibration
EV_CALIBRATED   equ     15      ; the calibration is over

; Why a load failed (load_error).
LOAD_FITS       equ     0
LOAD_NO_ROOM    equ     1       ; the image and its minimum allocation do not fit below the file
LOAD_NOT_MZ     equ     2       ; no MZ signature, or shorter than an MZ header
LOAD_CUT        equ     3       ; the header asks for more bytes than the file has
LOAD_BAD_HEADER equ     4       ; the header's fields disagree with each other

; A doorbell ring with event %1: one write, which the script's tap sees.
%macro DOORBELL 1
%ifdef MAME_RIG
        mov     byte [cs:doorbell], %1
%endif
%endmacro

; A ring with the caller's AX kept for the script (in event_ax beforehand).
%macro RING 1
%ifdef MAME_RIG
        mov     al, %1
        call    ring
%endif
%endmacro

        section .text.head start=0
        jmp     near entry
        nop

        section .data.mailbox start=4
magic:          db      'CTL1'
doorbell:       db      0       ; 08h: written last; the script's tap fires on it
event:          db      0       ; 09h
event_ax:       dw      0       ; 0Ah: the caller's AX
event_vector:   db      0       ; 0Ch: the interrupt of an EV_DOS event
stop_request:   db      0       ; 0Dh: set by the script at a tick: end the child
command:        db      0       ; 0Eh: at EV_NEXT: 1 run a child, 0 halt
start_mode:     db      0       ; 0Fh: video mode set before the child
start_page:     db      0       ; 10h: display page selected before the child
return_code:    db      0       ; 11h: AL of the child's 4Ch (0 for int 20h)
exe_segment:    dw      0       ; 12h: where the file COPTEST.EXE lies
psp_segment:    dw      0       ; 14h: where the child's PSP goes
load_error:     db      0       ; 16h: why the image was not started (LOAD_...)
                db      0
pending_scan:   db      0       ; 18h: second half of an extended key for 06h/07h
has_pending:    db      0       ; 19h
exe_bytes:      dd      0       ; 1Ah: the size of the file COPTEST.EXE
        times   20h - ($ - $$) - 4 db 0
tail:           times 128 db 0  ; 20h: the command tail as DOS stores it at PSP:80h
fpu_before:     times 94 db 0   ; A0h: the coprocessor's environment right before the child
        times   100h - ($ - $$) - 4 db 0
fpu_after:      times 94 db 0   ; 100h: and right after it
        times   160h - ($ - $$) - 4 db 0
old_08:         dd      0       ; 160h: the BIOS's handlers the hooks chain to
old_10:         dd      0
old_16:         dd      0
child_ss:       dw      0       ; 16Ch
child_sp:       dw      0
child_cs:       dw      0
child_ip:       dw      0
image_bytes:    dd      0       ; 174h: the load module's size (the file less its header)
        times   180h - ($ - $$) - 4 db 0

        section .text follows=.data.mailbox align=1

%ifdef MAME_RIG
; Rings the doorbell with event AL; the caller's AX is in event_ax. Interrupts
; stay off between filling the mailbox and the ring.
ring:
        pushf
        cli
        mov     [cs:event], al
        mov     [cs:doorbell], al
        popf
        ret
%endif

; ------------------------------------------------------------ start

entry:
        cli
        mov     ax, cs
        mov     ds, ax
        mov     ss, ax
        mov     sp, stack_top
        cld
        xor     ax, ax
        mov     es, ax
%ifdef MAME_RIG
        ; The BIOS's timer, video and keyboard handlers, chained to by the hooks.
        mov     si, 08h * 4
        mov     di, old_08
        call    save_vector
        mov     si, 10h * 4
        mov     di, old_10
        call    save_vector
        mov     si, 16h * 4
        mov     di, old_16
        call    save_vector
        mov     bx, 08h * 4
        mov     ax, timer_hook
        call    set_vector
        mov     bx, 10h * 4
        mov     ax, video_hook
        call    set_vector
        mov     bx, 16h * 4
        mov     ax, keyboard_hook
        call    set_vector
%endif
        mov     bx, 20h * 4
        mov     ax, int20_service
        call    set_vector
        mov     bx, 21h * 4
        mov     ax, dos_service
        call    set_vector
        mov     bx, 22h * 4
        mov     ax, terminate_address
        call    set_vector
        mov     bx, 23h * 4
        mov     ax, control_c_handler
        call    set_vector
        mov     bx, 24h * 4
        mov     ax, critical_error_handler
        call    set_vector
        mov     bx, 29h * 4
        mov     ax, fast_output_service
        call    set_vector
%ifdef MAME_RIG
        call    calibrate
        sti

next_child:
        cli
        mov     ax, cs
        mov     ds, ax
        mov     ss, ax
        mov     sp, stack_top
        sti
        cld
        mov     al, EV_NEXT
        call    ring
        cmp     byte [command], 1
        je      .run
.halt:
        sti
        hlt
        jmp     .halt
.run:
        mov     ah, 00h
        mov     al, [start_mode]
        int     10h
        mov     ah, 05h
        mov     al, [start_page]
        int     10h
        ; The child finds the coprocessor initialised, as after power-on.
        fninit
        mov     di, fpu_before
        call    save_coprocessor
        call    build_psp
        call    load_image
        cmp     byte [load_error], LOAD_FITS
        jne     next_child
        mov     byte [has_pending], 0
        mov     al, EV_START
        call    ring
%else
        sti
        mov     [boot_drive], dl
        call    load_from_disk
        call    build_psp
        call    load_image
        mov     al, [load_error]
        cmp     al, LOAD_FITS
        je      start_child
        ; One message a reason, in the order of the LOAD_ values.
        mov     bl, al
        xor     bh, bh
        shl     bx, 1
        mov     si, [load_messages - 2 + bx]
        jmp     boot_error
%endif

; The registers as DOS's EXEC leaves them for an EXE: DS = ES = the PSP,
; SS:SP and CS:IP from the header, AX = 0 (both FCB drives valid), BX = 0,
; CX = 00FFh, DX = the PSP, SI = IP, DI = SP, BP = 091Ch, interrupts enabled.
start_child:
        cli
        mov     ss, [child_ss]
        mov     sp, [child_sp]
        push    word [cs:child_cs]
        push    word [cs:child_ip]
        mov     dx, [cs:psp_segment]
        mov     si, [cs:child_ip]
        mov     di, [cs:child_sp]
        mov     ds, dx
        mov     es, dx
        xor     ax, ax
        xor     bx, bx
        mov     cx, 00FFh
        mov     bp, 091Ch
        sti
        retf

%ifdef MAME_RIG
; What the video and keyboard hooks add to the time the script measures for a
; call between their two rings: their PUSHF, far CALL and second ring around
; the BIOS's service, whose own IRET belongs to the service. Three stretches,
; interrupts off, let the script work it out, whatever part of a ring's
; instruction its time falls in: a video call through the hook to a bare IRET
; (the hook's share and an IRET), a bare IRET between two rings (an IRET and
; a ring) and two rings in a row (a ring). The script takes the first, less
; the second, plus the third, off every measured call.
calibrate:
        push    word [old_10]
        push    word [old_10 + 2]
        mov     word [old_10], bare_iret
        mov     [old_10 + 2], cs
        int     10h
        pop     word [old_10 + 2]
        pop     word [old_10]
        pushf
        push    cs
        mov     ax, .after_iret
        push    ax
        mov     byte [cs:doorbell], EV_CALIBRATE
        iret
.after_iret:
        mov     byte [cs:doorbell], EV_CALIBRATE
        mov     byte [cs:doorbell], EV_CALIBRATE
        mov     byte [cs:doorbell], EV_CALIBRATE
        mov     al, EV_CALIBRATED
        call    ring
        ret

; SI: a vector's address in segment 0 (ES), DI: where to keep it.
save_vector:
        mov     ax, [es:si]
        mov     [di], ax
        mov     ax, [es:si + 2]
        mov     [di + 2], ax
        ret

; The coprocessor's environment (FNSTENV, 14 bytes) at DI in the stand-in's
; segment; without a coprocessor nothing is stored and the FFh fill stays.
; (MAME 0.251's 8087 stores no usable FNSAVE image: the environment is what
; the checks read.)
save_coprocessor:
        push    es
        push    ds
        pop     es
        push    di
        mov     cx, 94
        mov     al, 0FFh
        rep     stosb
        pop     di
        pop     es
        fnstenv [di]
        ret
%endif

; BX: a vector's address in segment 0 (ES), AX: a routine of the stand-in.
set_vector:
        mov     [es:bx], ax
        mov     word [es:bx + 2], STAND_IN_SEGMENT
        ret

; ------------------------------------------------------------ PSP and image

build_psp:
        push    es
        mov     es, [psp_segment]
        xor     di, di
        xor     ax, ax
        mov     cx, 128
        rep     stosw
        mov     word [es:00h], 20CDh            ; int 20h
        ; The first paragraph after memory, from the BIOS's memory size in KiB.
        push    ds
        xor     ax, ax
        mov     ds, ax
        mov     ax, [0413h]
        pop     ds
        mov     cl, 6
        shl     ax, cl
        mov     [es:02h], ax
        ; Int 22h, 23h and 24h as they are now: restored from here at the end.
        push    ds
        xor     ax, ax
        mov     ds, ax
        mov     si, 22h * 4
        mov     di, 0Ah
        mov     cx, 6
        rep     movsw
        pop     ds
        mov     [es:16h], es                    ; parent PSP: itself, as COMMAND.COM's is
        ; The file table: standard input, output and error on the console,
        ; the auxiliary and the printer device, the rest closed.
        mov     di, 18h
        mov     ax, 0101h
        stosw
        mov     ax, 0201h
        stosw
        mov     al, 0FFh
        mov     cx, 16
        rep     stosb
        mov     word [es:32h], 20               ; size of the file table
        mov     word [es:34h], 18h
        mov     [es:36h], es
        mov     word [es:50h], 21CDh            ; int 21h, retf
        mov     byte [es:52h], 0CBh
        ; The two FCBs: drive 0, blank names.
        mov     al, ' '
        mov     di, 5Dh
        mov     cx, 11
        rep     stosb
        mov     di, 6Dh
        mov     cx, 11
        rep     stosb
        ; The command tail, its length byte first, ended by 0Dh.
        mov     si, tail
        mov     di, 80h
        mov     cx, 128
        rep     movsb
        pop     es
        ret

; Checks the MZ header against the file (exe_bytes) and the memory below it,
; copies the load module behind the PSP and relocates it. Sets load_error.
load_image:
        push    es
        mov     byte [load_error], LOAD_NOT_MZ
        mov     es, [exe_segment]
        cmp     word [exe_bytes + 2], 0
        jne     .long_enough
        cmp     word [exe_bytes], 1Ch
        jb      .refused
.long_enough:
        mov     ax, [es:00h]
        cmp     ax, 'MZ'
        je      .signed
        cmp     ax, 'ZM'
        jne     .refused
.signed:
        ; The bytes the header declares: pages * 512, the last page holding
        ; e_cblp bytes when that is not 0. They must be in the file.
        mov     byte [load_error], LOAD_BAD_HEADER
        mov     bx, [es:02h]
        cmp     bx, 512
        jae     .refused
        mov     ax, [es:04h]
        or      ax, ax
        jz      .refused
        cmp     ax, 2048                        ; beyond 1 MiB
        jae     .refused
        mov     cx, 512
        mul     cx                              ; DX:AX = pages * 512
        or      bx, bx
        jz      .whole_pages
        sub     ax, 512
        sbb     dx, 0
        add     ax, bx
        adc     dx, 0
.whole_pages:
        mov     byte [load_error], LOAD_CUT
        cmp     dx, [exe_bytes + 2]
        ja      .refused
        jb      .in_file
        cmp     ax, [exe_bytes]
        ja      .refused
.in_file:
        ; The header: at least its fixed part, within the declared bytes,
        ; with the relocation table inside it.
        mov     byte [load_error], LOAD_BAD_HEADER
        mov     cx, [es:08h]
        cmp     cx, 2
        jb      .refused
        push    ax
        push    dx
        mov     ax, 16
        mul     cx                              ; DX:AX = header bytes
        mov     bx, ax
        mov     cx, dx
        pop     dx
        pop     ax
        sub     ax, bx
        sbb     dx, cx                          ; DX:AX = image bytes
        jb      .refused
        mov     [image_bytes], ax
        mov     [image_bytes + 2], dx
        push    bx                              ; CX:BX = header bytes
        push    cx
        mov     ax, [es:06h]
        mov     dx, 4
        mul     dx
        add     ax, [es:18h]
        adc     dx, 0                           ; DX:AX = end of the relocation table
        pop     cx
        pop     bx
        cmp     dx, cx
        ja      .refused
        jb      .table_inside
        cmp     ax, bx
        ja      .refused
.table_inside:
        ; The image in whole paragraphs.
        mov     ax, [image_bytes]
        mov     dx, [image_bytes + 2]
        add     ax, 15
        adc     dx, 0
        mov     cx, 16
        div     cx
        mov     dx, ax                          ; DX: paragraphs of the image
        ; The entry point lies in the image.
        cmp     [es:16h], dx
        jae     .refused
        ; It must fit with its minimum allocation below the file it comes from.
        mov     byte [load_error], LOAD_NO_ROOM
        mov     bx, [psp_segment]
        add     bx, 10h                         ; BX: the load segment
        mov     ax, bx
        add     ax, dx
        jc      .refused
        add     ax, [es:0Ah]
        jc      .refused
        cmp     ax, [exe_segment]
        ja      .refused
        mov     ax, es
        add     ax, [es:08h]                    ; the image in the file
        push    ds
        mov     cx, dx
.copy:
        jcxz    .copied
        push    cx
        mov     ds, ax
        mov     es, bx
        xor     si, si
        xor     di, di
        mov     cx, 8
        rep     movsw
        inc     ax
        inc     bx
        pop     cx
        dec     cx
        jmp     .copy
.copied:
        pop     ds
        mov     bx, [psp_segment]
        add     bx, 10h
        mov     es, [exe_segment]
        mov     si, [es:18h]
        mov     cx, [es:06h]
        mov     byte [load_error], LOAD_BAD_HEADER
.relocate:
        jcxz    .relocated
        ; The word a relocation patches lies in the image.
        push    cx
        mov     ax, [es:si + 2]
        mov     dx, 16
        mul     dx
        add     ax, [es:si]
        adc     dx, 0
        add     ax, 2
        adc     dx, 0
        pop     cx
        cmp     dx, [image_bytes + 2]
        ja      .refused
        jb      .patch
        cmp     ax, [image_bytes]
        ja      .refused
.patch:
        mov     di, [es:si]
        mov     ax, [es:si + 2]
        add     ax, bx
        push    es
        mov     es, ax
        add     [es:di], bx
        pop     es
        add     si, 4
        dec     cx
        jmp     .relocate
.relocated:
        mov     byte [load_error], LOAD_FITS
        mov     ax, [es:0Eh]
        add     ax, bx
        mov     [child_ss], ax
        mov     ax, [es:10h]
        mov     [child_sp], ax
        mov     ax, [es:16h]
        add     ax, bx
        mov     [child_cs], ax
        mov     ax, [es:14h]
        mov     [child_ip], ax
.refused:
        pop     es
        ret

%ifdef MAME_RIG
; ------------------------------------------------------------ hooks

; The hooks come in with interrupts off (an interrupt gate), so the mailbox
; is theirs until the BIOS's handler turns them on; a one-instruction ring
; needs no CLI either way, the written value being the event.
timer_hook:
        mov     byte [cs:doorbell], EV_TIMER
        pushf
        call    far [cs:old_08]
        push    ax
        mov     [cs:event_ax], ax
        mov     al, EV_TICK
        call    ring
        cmp     byte [cs:stop_request], 0
        pop     ax
        jne     stop_child
        iret

; The BIOS's video service always comes back by IRET, with the flags this
; hook was entered with: the IRET below gives the caller its own.
video_hook:
        mov     [cs:event_ax], ax
        mov     byte [cs:doorbell], EV_VIDEO
        pushf
        call    far [cs:old_10]
        mov     byte [cs:doorbell], EV_VIDEO_DONE
        iret

; The same instructions up to the second ring as the video hook, so that the
; calibration holds for both. The BIOS's keyboard service comes back by IRET
; (the flags of this hook's entry, IF and TF clear) or, for the status
; functions, by STI and RETF 2 with ZF its answer: the caller gets the flags
; the BIOS came back with, and its own IF and TF where they were clear, which
; is what either return would have given it.
keyboard_hook:
        mov     [cs:event_ax], ax
        mov     byte [cs:doorbell], EV_KEYBOARD
        pushf
        call    far [cs:old_16]
        mov     byte [cs:doorbell], EV_KEYBOARD_DONE
        push    bp
        mov     bp, sp
        push    ax
        pushf
        pop     ax
        and     word [bp + 6], 0300h            ; the caller's TF and IF
        or      [bp + 6], ax
        pop     ax
        pop     bp
        iret

bare_iret:
        iret

; The script ends a child that ran past its tick limit or made a call the
; stand-in does not serve: its stack is dropped and the next child follows.
stop_child:
        cli
        mov     ax, cs
        mov     ds, ax
        mov     ss, ax
        mov     sp, stack_top
        mov     byte [stop_request], 0
        sti
        mov     di, fpu_after
        call    save_coprocessor
        mov     al, EV_STOPPED
        call    ring
        jmp     next_child
%endif

; ------------------------------------------------------------ DOS services

; Tells the script which DOS service is called (interrupt %1, the caller's
; AX kept).
%macro DOS_CALLED 1
%ifdef MAME_RIG
        push    ax
        mov     [cs:event_ax], ax
        mov     byte [cs:event_vector], %1
        mov     al, EV_DOS
        call    ring
        pop     ax
%endif
%endmacro

int20_service:
        DOS_CALLED 20h
        xor     al, al
        jmp     terminate

fast_output_service:
        DOS_CALLED 29h
        push    ax
        push    bx
        mov     ah, 0Eh
        mov     bx, 0007h
        int     10h
        pop     bx
        pop     ax
        jmp     dos_iret

dos_service:
        DOS_CALLED 21h
        sti
        cmp     ah, 06h
        je      direct_console
        cmp     ah, 07h
        je      direct_input
        cmp     ah, 0Bh
        je      input_status
        cmp     ah, 4Ch
        je      terminate
        cmp     ah, 51h
        je      get_psp
%ifdef MAME_RIG
        push    ax
        mov     [cs:event_ax], ax
        mov     al, EV_UNSUPPORTED
        call    ring
        pop     ax
        jmp     stop_child
%else
        jmp     unserved_call
%endif

get_psp:
        mov     bx, [cs:psp_segment]
        jmp     dos_iret

; Every DOS service returns through one of these two, so that the script
; hears it: IRET gives the caller its own flags, RETF 2 the service's.
dos_iret:
        DOORBELL EV_DOS_DONE
        iret

dos_retf2:
        DOORBELL EV_DOS_DONE
        retf    2

; 06h: DL = FFh reads a key if one is waiting (ZF clear, AL the key; ZF set
; and AL = 0 otherwise); any other DL goes to the console.
direct_console:
        cmp     dl, 0FFh
        je      .input
        push    ax
        mov     al, dl
        int     29h
        pop     ax
        mov     al, dl
        jmp     dos_iret
.input:
        cmp     byte [cs:has_pending], 0
        jne     .pending
        mov     ah, 01h
        int     16h
        jz      .none
        call    read_key
        mov     ah, 06h
        or      ah, ah                          ; ZF clear: a key
        jmp     dos_retf2
.pending:
        call    read_key
        mov     ah, 06h
        or      ah, ah
        jmp     dos_retf2
.none:
        xor     al, al
        mov     ah, 06h
        cmp     al, al                          ; ZF set: none
        jmp     dos_retf2

; 07h: waits for a key, no echo.
direct_input:
        call    read_key
        mov     ah, 07h
        jmp     dos_iret

; 0Bh: AL = FFh when a key is waiting, 00h otherwise.
input_status:
        cmp     byte [cs:has_pending], 0
        jne     .waiting
        mov     ah, 01h
        int     16h
        mov     ax, 0B00h
        jz      .done
.waiting:
        mov     ax, 0BFFh
.done:
        jmp     dos_iret

; AL: the next character from the keyboard; an extended key (character 00h)
; gives 00h now and its scan code at the next read, as DOS does.
read_key:
        cmp     byte [cs:has_pending], 0
        je      .read
        mov     byte [cs:has_pending], 0
        mov     al, [cs:pending_scan]
        ret
.read:
        mov     ah, 00h
        int     16h
        or      al, al
        jnz     .done
        mov     [cs:pending_scan], ah
        mov     byte [cs:has_pending], 1
.done:
        ret

; AL: the return code. Int 22h, 23h and 24h come back from the PSP, as DOS
; does, and the child's state is taken before anything else runs.
terminate:
        cli
        mov     bx, cs
        mov     ds, bx
        mov     ss, bx
        mov     sp, stack_top
        mov     [return_code], al
        push    ds
        push    es
        mov     ds, [psp_segment]
        xor     ax, ax
        mov     es, ax
        mov     si, 0Ah
        mov     di, 22h * 4
        mov     cx, 6
        rep     movsw
        pop     es
        pop     ds
        sti
%ifdef MAME_RIG
        mov     di, fpu_after
        call    save_coprocessor
        mov     al, EV_ENDED
        call    ring
        jmp     next_child
%else
        mov     si, ended_text
        call    say
        mov     al, [return_code]
        xor     ah, ah
        call    say_decimal
        mov     si, restart_text
        jmp     say_and_restart
%endif

terminate_address:
%ifdef MAME_RIG
        jmp     next_child
%else
        jmp     terminate
%endif

control_c_handler:
        iret

critical_error_handler:
        mov     al, 3                           ; fail the call
        iret

%ifndef MAME_RIG
%include "boot_load.inc"
%endif

        section .data follows=.text align=2
%ifndef MAME_RIG
%include "boot_texts.inc"
%endif

        section .bss follows=.data nobits align=2
stack:          resb    512
stack_top:
