/* A relocation-free MS-DOS .EXE straight out of GNU ld.
 *
 * The file is the 32-byte MZ header, the code segment and the initialised
 * data. DOS loads everything after the header at one paragraph and adds that
 * paragraph to CS and SS from the header, so no relocation entry is needed:
 * CS is the start of the image and SS the data segment, which begins where
 * the code ends. Code and data each start at offset 0 of their segment.
 *
 * The data segment at run time:
 *   0000h .. 07CFh   the stack (SP = 07D0h when the program entry is called)
 *   07D0h ..         .rodata and .data, then .bss
 *   then             a small stack for the moments before start-up sets SP
 * In the file the initialised data follows the code directly; start-up moves
 * it up past the stack (startup.cpp), which keeps 2000 zero bytes out of the
 * file.
 *
 * ld writes an ELF file that objcopy turns into the bytes of the .EXE (by
 * load address: the header, the code, the data): ld removes the sections
 * nothing calls (--gc-sections) only when its output is ELF, and each
 * compiled function and runtime routine is a section of its own.
 */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

HEADER_SIZE = 32;
STACK_SIZE = 0x7D0;
ENTRY_STACK_SIZE = 64;

SECTIONS
{
    .header 0 : AT(0)
    {
        SHORT(0x5A4D)                      /* "MZ" */
        SHORT(__file_size % 512)           /* bytes in the last 512-byte page */
        SHORT((__file_size + 511) / 512)   /* pages in the file */
        SHORT(0)                           /* relocation entries */
        SHORT(HEADER_SIZE / 16)            /* header paragraphs */
        SHORT(__extra_paragraphs)          /* memory needed after the image */
        SHORT(__extra_paragraphs)          /* and no more: DOS keeps the rest free */
        SHORT(__data_paragraph)            /* SS, relative to the image */
        SHORT(__entry_stack_top)           /* SP */
        SHORT(0)                           /* checksum, unused */
        SHORT(_start)                      /* IP */
        SHORT(0)                           /* CS, relative to the image */
        SHORT(0x1C)                        /* where a relocation table would be */
        SHORT(0)                           /* overlay number */
        . = HEADER_SIZE;
    }

    .code 0 : AT(HEADER_SIZE)
    {
        *(.text.startup_entry)
        *(.code_data)   /* variables kept beside the start-up code */
        *(.text .text.*)
        . = ALIGN(16);
    } =0x90   /* gaps hold NOPs of the 8086: ld's own fill for i386 code is 66h 90h */
    __code_size = SIZEOF(.code);
    __data_paragraph = __code_size / 16;

    .data STACK_SIZE : AT(HEADER_SIZE + __code_size)
    {
        *(.rodata .rodata.*)
        *(.data .data.*)
    }
    __data_size = SIZEOF(.data);

    .bss (NOLOAD) :
    {
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(2);
    }

    /* Start-up calls nothing before the program entry. */
    .constructors (NOLOAD) : { *(.init_array .init_array.* .ctors .ctors.*) }

    /DISCARD/ : { *(.got .got.plt .igot.plt .iplt .rel.*) *(.comment) *(.note .note.*) *(.eh_frame) *(.fini_array*) *(.dtors*) }
}

__stack_top = STACK_SIZE;
__data_load_last = __data_size - 1;
__data_run_last = STACK_SIZE + __data_size - 1;
__bss_start = ADDR(.bss);
__bss_size = SIZEOF(.bss);
__bss_words = __bss_size / 2;
__entry_stack_top = ADDR(.bss) + SIZEOF(.bss) + ENTRY_STACK_SIZE;
__file_size = HEADER_SIZE + __code_size + __data_size;
__extra_paragraphs = (__entry_stack_top - __data_size + 15) / 16;

ASSERT(ADDR(.data) == STACK_SIZE, "the stack must fill the first 2000 bytes of the data segment")
ASSERT(__code_size <= 0x10000, "the code segment is larger than 64 KiB")
ASSERT(__entry_stack_top <= 0x10000, "the data segment is larger than 64 KiB")
ASSERT(SIZEOF(.constructors) == 0, "static constructors would never run")
ASSERT(__bss_start % 2 == 0 && __bss_size % 2 == 0, "start-up clears the zero-initialised data by words")
