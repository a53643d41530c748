/* A minimal MZ executable for the instruction-set check's own tests: the
 * header, the code segment (.text, then .code_data), the data segment. The
 * header's SS is the paragraph where the data begins, as in COPTEST.EXE. The
 * code's gaps are filled with 90h, as in src/pc/real/dos_exe.ld; the tests
 * also link without that fill, to see the check fail on ld's own. */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
    .header 0 : AT(0)
    {
        SHORT(0x5A4D)
        SHORT(__file_size % 512)
        SHORT((__file_size + 511) / 512)
        SHORT(0)                   /* relocation entries */
        SHORT(2)                   /* header paragraphs */
        SHORT(0x10)
        SHORT(0x10)
        SHORT(__data_paragraph)    /* SS */
        SHORT(0x100)               /* SP */
        SHORT(0)
        SHORT(_start)              /* IP */
        SHORT(0)                   /* CS */
        SHORT(0x1C)
        SHORT(0)
        . = 32;
    }
    .code 0 : AT(32)
    {
        *(.text .text.*)
        *(.code_data)
        . = ALIGN(16);
    } =0x90
    __data_paragraph = SIZEOF(.code) / 16;
    .data 0 : AT(32 + SIZEOF(.code)) { *(.data .rodata) }
    __file_size = 32 + SIZEOF(.code) + SIZEOF(.data);
}
