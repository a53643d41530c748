; DRIVE.BIN: the BIOS's disk service (int 13h) for a drive that the autoboot
; script (coptest.lua) serves from a floppy image file. epc's single-density
; drive reads no PC floppy, so its boot of coptest.img goes through this: the
; script puts it at 0050:0000 and points int 13h here, and its write tap on
; the doorbell byte does the call inside that very write, from the caller's
; registers below, and leaves AX and whether it succeeded.
        cpu     8086
        bits    16
        org     0

        jmp     short service
        nop
        db      0
doorbell:       db      0       ; 04h: the script's tap fires on it
succeeded:      db      0       ; 05h: 1, or 0 for carry set
caller_ax:      dw      0       ; 06h
caller_bx:      dw      0       ; 08h
caller_cx:      dw      0       ; 0Ah
caller_dx:      dw      0       ; 0Ch
caller_es:      dw      0       ; 0Eh
result_ax:      dw      0       ; 10h

service:
        mov     [cs:caller_ax], ax
        mov     [cs:caller_bx], bx
        mov     [cs:caller_cx], cx
        mov     [cs:caller_dx], dx
        mov     [cs:caller_es], es
        mov     byte [cs:doorbell], 1
        mov     ax, [cs:result_ax]
        sti
        cmp     byte [cs:succeeded], 1          ; carry set when it did not
        retf    2
