/* A csmith program on the MSP430 simulator: code, then data and the zeroed
 * globals loaded with it (so that no start code clears them), in RAM above
 * the peripherals; the reset vector at the top. */
ENTRY(_start)
SECTIONS
{
    . = 0x200;
    .text : { *(.text.start) *(.text .text.*) }
    .data : { *(.rodata .rodata.*) *(.data .data.*) *(.bss .bss.*) *(COMMON) }
    .vectors 0xFFFE : { KEEP(*(.vectors)) }
    /DISCARD/ : { *(.comment) *(.note .note.*) }
}
