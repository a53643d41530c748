/* A flat image for the translator's tests: code, then data, in one 64 KiB
 * segment starting at offset 0, its end marked for the harness. */
OUTPUT_FORMAT(elf32-i386)
SECTIONS
{
    .text 0 : { *(.text .text.*) *(.code_data) }
    .data : { *(.rodata .rodata.*) *(.data .data.*) }
    .bss (NOLOAD) : { *(.bss .bss.*) *(COMMON) }
    __image_end = .;
    /DISCARD/ : { *(.note .note.*) *(.comment) }
}
