; The boot sector of coptest.img: loads the DOS stand-in and starts it.
;
; The stand-in lies in the first STAND_IN_SECTORS sectors of the data area,
; clusters that the disk's FATs mark bad, so that DOS never allocates, moves
; or shows them. (Reserved sectors after the boot sector would be the usual
; place, but a DOS 2 does not read the BPB of a 360 KB disk: it takes the
; standard layout from the media byte and would read the stand-in as the
; FAT.) The BPB below is the standard one of a 360 KB disk; mformat writes
; the same fields again.
;
; The BIOS starts this sector at 0000:7C00 with DL = the boot drive. The
; stand-in goes to 0060:0000 and finds the disk's geometry in this sector,
; still in memory, and the drive in DL.
; The build names the map of the sections (code and data) for the
; instruction check.
%ifdef MAP_FILE
[map sections MAP_FILE]
%endif
        cpu     8086
        bits    16
        org     7C00h

%ifndef STAND_IN_SECTORS
%error "STAND_IN_SECTORS: the sectors the build reserves for the stand-in"
%endif
STAND_IN_SEGMENT equ    0060h

        section .text.jump start=7C00h
        jmp     short start
        nop

        section .data.bpb follows=.text.jump align=1
oem_name:               db      'COPTEST '
bytes_per_sector:       dw      512
sectors_per_cluster:    db      2
reserved_sectors:       dw      1
fat_count:              db      2
root_entries:           dw      112
total_sectors:          dw      720
media:                  db      0FDh
sectors_per_fat:        dw      2
sectors_per_track:      dw      9
heads:                  dw      2
hidden_sectors:         dd      0
total_sectors_32:       dd      0
boot_drive:             db      0
                        db      0
extended_signature:     db      29h
serial_number:          dd      0C0F7E575h
volume_label:           db      'COPTEST    '
file_system:            db      'FAT12   '

        section .text follows=.data.bpb align=1
start:
        cli
        xor     ax, ax
        mov     ds, ax
        mov     ss, ax
        mov     sp, 7C00h
        sti
        cld
        mov     [boot_drive], dl
        ; The data area: after the reserved sectors, the FATs and the root
        ; directory of 32-byte entries.
        mov     al, [fat_count]
        cbw
        mul     word [sectors_per_fat]
        add     ax, [reserved_sectors]
        mov     bx, ax
        mov     ax, [root_entries]
        add     ax, 15
        mov     cl, 4
        shr     ax, cl
        add     ax, bx
        mov     cx, STAND_IN_SECTORS
        mov     bx, STAND_IN_SEGMENT
        mov     es, bx
        call    read_sectors
        mov     si, read_failed
        jc      fail
        mov     si, no_stand_in
        mov     bx, STAND_IN_SEGMENT
        mov     es, bx
        cmp     word [es:4], 'CT'
        jne     fail
        cmp     word [es:6], 'L1'
        jne     fail
        mov     dl, [boot_drive]
        jmp     STAND_IN_SEGMENT:0000h

; SI: the message. Says it and what to do, waits for a key, boots again.
fail:
        call    say
        mov     si, press_a_key
        call    say
        xor     ah, ah
        int     16h
        int     19h

say:
        lodsb
        or      al, al
        jz      .said
        mov     ah, 0Eh
        mov     bx, 0007h
        int     10h
        jmp     say
.said:
        ret

%include "read_sectors.inc"

        section .data follows=.text align=1
read_failed:    db      13, 10, 'COPTEST: a bad sector where the stand-in lies.', 0
no_stand_in:    db      13, 10, 'COPTEST: no DOS stand-in on this disk.', 0
press_a_key:    db      13, 10, 'press a key to restart', 13, 10, 0

        section .data.signature start=7DFEh
        dw      0AA55h
