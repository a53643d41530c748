#!/usr/bin/env python3
"""Checks that an MS-DOS MZ executable holds only 8086 and 8087 instructions.

    check_8086_image.py IMAGE [--map MAP] [--code-section NAME] [--startup NAME]
    check_8086_image.py IMAGE --nasm-map MAP

What is scanned. The code segment of the image runs from the load image's
paragraph CS (from the header) up to paragraph SS, where the data segment
begins: in our executables the stack and data segment follow the code. Without
a map that whole range is disassembled as one piece. With the GNU ld map of the
link (--map), only the input sections named .text or .text.* of the code's
output section (--code-section, ".code" by default) are disassembled, each one
on its own so that nothing can run on from one into the next; everything else
in the code segment (variables kept there in .code_data, the linker's padding)
is data and is listed, not scanned. A word of data placed inside a .text
section would be read as instructions: keep such words in .code_data. The
bytes of the code segment that no input section covers (the linker's fill
between sections and up to the segment's end) must be 90h (NOP) or 00h: a
linker fills such gaps in code with its own target's NOPs unless told
otherwise, and the i386 one is 66h 90h.

A flat binary made by nasm (-f bin: a boot sector, the floppy's DOS stand-in)
is checked with the map nasm writes of its sections ([map sections FILE],
--nasm-map): the progbits sections named .text or .text.* are disassembled,
each on its own, the others are data; the bytes between sections must be
padding as above.

What fails. objdump -D -b binary -m i8086 gives the instruction boundaries;
each instruction's bytes are then judged here, not objdump's text:
  - an operand-size or address-size prefix (66h, 67h), an FS or GS segment
    prefix (64h, 65h), any opcode 0Fh (two-byte opcodes of the 286 and later;
    on the 8086 itself 0Fh is POP CS, which no compiler wants);
  - the one-byte opcodes the 80186 added (PUSHA, POPA, BOUND, PUSH imm, IMUL
    imm, INS, OUTS, shifts and rotates by an immediate, ENTER, LEAVE) and the
    386's INT1 (F1h), and bytes that are no instruction at all;
  - coprocessor instructions of the 80287 and later (FSETPM, FNSTSW AX, FUCOM,
    FSIN, FCMOV, FCOMI, FISTTP, ...);
  - with the map, a byte of the linker's padding other than 90h or 00h;
  - PUSH SP (54h): the 8086 and 8088 push SP as it is after the decrement,
    the 286 and later (and every emulator the tests use) as it was before;
  - a wait-form coprocessor instruction (every 8087 instruction except FNINIT,
    FNCLEX, FNENI, FNDISI, FNSTCW, FNSTSW, FNSTENV, FNSAVE) without an FWAIT
    (9Bh) right in front: an 8088 or 8086 does not wait for a busy 8087 by
    itself.

With --startup (and the map), the segment registers too: the program's one
segment for data and stack is set by the start-up, and everything else
assumes DS = ES = SS. An instruction that writes DS, ES or SS (MOV to it,
POP of it, LDS, LES) outside the section named by --startup must be undone
before the section returns or ends: a POP of the register after a PUSH of it
in the same section, or a POP of DS or ES right after PUSH SS.

Exit status: 0 when the image passes, 1 when it holds anything of the above, 2
when it cannot be checked (not an MZ image, no code range, a map without the
code section, objdump missing).
"""

import argparse
import re
import struct
import subprocess
import sys

SEGMENT_PREFIXES = {0x26: "ES", 0x2E: "CS", 0x36: "SS", 0x3E: "DS"}
REPEAT_AND_LOCK = {0xF0, 0xF2, 0xF3}
FWAIT = 0x9B

FORBIDDEN_PREFIXES = {
    0x64: "FS segment prefix (64h, 386 and later)",
    0x65: "GS segment prefix (65h, 386 and later)",
    0x66: "operand-size prefix (66h, 386 and later)",
    0x67: "address-size prefix (67h, 386 and later)",
}

LATER_OPCODES = {
    0x60: "PUSHA (186 and later)",
    0x61: "POPA (186 and later)",
    0x62: "BOUND (186 and later)",
    0x63: "ARPL (286 and later)",
    0x68: "PUSH of an immediate (186 and later)",
    0x69: "IMUL by an immediate (186 and later)",
    0x6A: "PUSH of an immediate (186 and later)",
    0x6B: "IMUL by an immediate (186 and later)",
    0x6C: "INS (186 and later)",
    0x6D: "INS (186 and later)",
    0x6E: "OUTS (186 and later)",
    0x6F: "OUTS (186 and later)",
    0xC0: "shift or rotate by an immediate (186 and later)",
    0xC1: "shift or rotate by an immediate (186 and later)",
    0xC8: "ENTER (186 and later)",
    0xC9: "LEAVE (186 and later)",
    0xF1: "INT1 (386 and later)",
}


def later_coprocessor_instruction(escape, modrm):
    """Why an escape instruction is not an 8087 one, or None when it is."""
    register_form = modrm >= 0xC0
    reg = (modrm >> 3) & 7
    if escape == 0xDB and modrm == 0xE4:
        return "FSETPM (287 and later)"
    if escape == 0xDF and modrm == 0xE0:
        return "FNSTSW AX (287 and later)"
    if escape == 0xD9 and modrm in (0xF5, 0xFB, 0xFE, 0xFF):
        return "FPREM1, FSINCOS, FSIN or FCOS (387 and later)"
    if (escape == 0xDD and 0xE0 <= modrm <= 0xEF) or (escape == 0xDA and modrm == 0xE9):
        return "FUCOM, FUCOMP or FUCOMPP (387 and later)"
    if escape in (0xDA, 0xDB) and 0xC0 <= modrm <= 0xDF:
        return "FCMOV (Pentium Pro and later)"
    if escape in (0xDB, 0xDF) and 0xE8 <= modrm <= 0xF7:
        return "FCOMI or FUCOMI (Pentium Pro and later)"
    if escape == 0xDF and 0xC0 <= modrm <= 0xC7:
        return "FFREEP (not an 8087 instruction)"
    if escape in (0xDB, 0xDD, 0xDF) and not register_form and reg == 1:
        return "FISTTP (SSE3)"
    return None


def is_no_wait_form(escape, modrm):
    register_form = modrm >= 0xC0
    reg = (modrm >> 3) & 7
    if escape == 0xDB and 0xE0 <= modrm <= 0xE3:  # FNENI, FNDISI, FNCLEX, FNINIT
        return True
    if escape in (0xD9, 0xDD) and not register_form and reg in (6, 7):
        return True  # FNSTENV, FNSTCW; FNSAVE, FNSTSW
    return False


class ImageError(Exception):
    pass


def read_header(image):
    if len(image) < 0x1C or image[:2] not in (b"MZ", b"ZM"):
        raise ImageError("not an MZ executable")
    last_page, pages, _, header_paragraphs = struct.unpack_from("<HHHH", image, 2)
    ss = struct.unpack_from("<H", image, 0x0E)[0]
    cs = struct.unpack_from("<H", image, 0x16)[0]
    file_size = pages * 512 - (512 - last_page if last_page else 0)
    header_size = header_paragraphs * 16
    if ss <= cs:
        raise ImageError(
            f"SS ({ss:04X}h) is not above CS ({cs:04X}h): the code segment has no end")
    start = header_size + cs * 16
    end = header_size + ss * 16
    if end > min(file_size, len(image)):
        raise ImageError(f"the code segment runs past the end of the file ({end:X}h)")
    return header_size, start, end


def map_code_sections(map_text, code_section):
    """The input sections of `code_section` as (name, address, size), in order;
    the linker's *fill* is left out."""
    lines = map_text.splitlines()
    for index, line in enumerate(lines):
        if re.match(re.escape(code_section) + r"\s+0x", line):
            break
    else:
        raise ImageError(f"the map has no output section {code_section}")
    sections = []
    index += 1
    while index < len(lines):
        line = lines[index]
        if line and not line[0].isspace():
            break  # the next output section
        match = re.match(r" (\.\S+|\*fill\*)(?:\s+(0x[0-9a-fA-F]+)\s+(0x[0-9a-fA-F]+))?", line)
        if match:
            name, address, size = match.groups()
            if address is None and index + 1 < len(lines):
                # A long section name puts its address and size on the next line.
                index += 1
                follow = re.match(r"\s+(0x[0-9a-fA-F]+)\s+(0x[0-9a-fA-F]+)", lines[index])
                if follow:
                    address, size = follow.groups()
            if address is not None and int(size, 16) > 0 and name != "*fill*":
                sections.append((name, int(address, 16), int(size, 16)))
        index += 1
    return sections


PADDING_BYTES = {0x90, 0x00}


def padding_faults(image, code_start, code_end, sections):
    """Faults of the bytes between and after the input sections of the code segment."""
    faults = []
    position = code_start
    for _, address, size in sorted(sections, key=lambda section: section[1]) + [
            ("end", code_end - code_start, 0)]:
        start = code_start + address
        if start > position:
            gap = image[position:start]
            bad = [index for index, byte in enumerate(gap) if byte not in PADDING_BYTES]
            if bad:
                first = position + bad[0]
                faults.append((first - code_start, image[first:first + 8][:start - first],
                               f"padding, {start - position} bytes",
                               "padding byte other than 90h or 00h"))
        position = max(position, start + size)
    return faults


INSTRUCTION_LINE = re.compile(r"^\s*([0-9a-f]+):\t([0-9a-f ]+)\t?(.*)$")


def disassemble(path, start, end):
    """(offset in the file, bytes, objdump's text) for each instruction."""
    command = ["objdump", "-D", "-z", "-b", "binary", "-m", "i8086", "--insn-width=16",
               f"--start-address={start}", f"--stop-address={end}", path]
    try:
        result = subprocess.run(command, capture_output=True, text=True, check=True)
    except (OSError, subprocess.CalledProcessError) as error:
        raise ImageError(f"objdump failed: {error}")
    instructions = []
    for line in result.stdout.splitlines():
        match = INSTRUCTION_LINE.match(line)
        if match:
            offset, hex_bytes, text = match.groups()
            data = bytes(int(b, 16) for b in hex_bytes.split())
            instructions.append((int(offset, 16), data, " ".join(text.split())))
    return instructions


def judge(data, after_fwait):
    """Faults of one instruction; whether it is a lone FWAIT; whether a coprocessor one."""
    faults = []
    waited = after_fwait
    index = 0
    while index < len(data):
        byte = data[index]
        if byte in FORBIDDEN_PREFIXES:
            faults.append(FORBIDDEN_PREFIXES[byte])
        elif byte == FWAIT:
            waited = True  # objdump joins an FWAIT with the escape behind it
        elif byte not in SEGMENT_PREFIXES and byte not in REPEAT_AND_LOCK:
            break
        index += 1
    if index == len(data):
        lone_fwait = data == bytes([FWAIT])
        return faults, lone_fwait, False
    opcode = data[index]
    escape = 0xD8 <= opcode <= 0xDF
    if opcode == 0x0F:
        faults.append("0Fh opcode (286 and later)")
    elif opcode == 0x54:
        faults.append("PUSH SP (54h): the 8086 pushes SP after its decrement, later processors "
                      "before")
    elif opcode in LATER_OPCODES:
        faults.append(LATER_OPCODES[opcode])
    elif escape and index + 1 < len(data):
        modrm = data[index + 1]
        later = later_coprocessor_instruction(opcode, modrm)
        if later:
            faults.append(later)
        elif not is_no_wait_form(opcode, modrm) and not waited:
            faults.append("coprocessor wait form without an FWAIT (9Bh) in front")
    return faults, False, escape


SEGMENT_NAMES = {0: "ES", 2: "SS", 3: "DS"}
PUSHES = {0x06: "ES", 0x16: "SS", 0x1E: "DS"}
POPS = {0x07: "ES", 0x17: "SS", 0x1F: "DS"}
RETURNS = {0xC2, 0xC3, 0xCA, 0xCB, 0xCF}


def segment_faults(instructions, code_start, section):
    """Writes of DS, ES or SS in one section that are not undone before it
    returns or ends."""
    faults = []
    pushed = set()
    changed = {}  # register -> the instruction that changed it
    previous = b""
    for offset, data, text in instructions:
        index = 0
        while index < len(data) and (data[index] in SEGMENT_PREFIXES or
                                     data[index] in REPEAT_AND_LOCK):
            index += 1
        if index == len(data):
            continue
        opcode = data[index]
        written = None
        if opcode == 0x8E and index + 1 < len(data):
            written = SEGMENT_NAMES.get((data[index + 1] >> 3) & 7)
        elif opcode == 0xC4:
            written = "ES"
        elif opcode == 0xC5:
            written = "DS"
        elif opcode in POPS:
            written = POPS[opcode]
            if written in pushed or (written != "SS" and previous == bytes([0x16])):
                changed.pop(written, None)
                written = None
        if opcode in PUSHES:
            pushed.add(PUSHES[opcode])
        if written:
            changed[written] = (offset, data, text)
        if opcode in RETURNS or (offset, data, text) == instructions[-1]:
            for register, (at, at_data, at_text) in sorted(changed.items()):
                faults.append((at - code_start, at_data, at_text,
                               f"{register} changed in {section} and not put back"))
            changed.clear()
        previous = data
    return faults


def nasm_sections(map_text):
    """The progbits sections of a nasm map as (name, offset in the file, size)."""
    origin = re.search(r"-- Program origin -+\s+([0-9A-Fa-f]+)", map_text)
    if not origin:
        raise ImageError("not a nasm map: no program origin")
    sections = []
    for match in re.finditer(r"^\s*[0-9A-Fa-f]+\s+([0-9A-Fa-f]+)\s+[0-9A-Fa-f]+\s+"
                             r"([0-9A-Fa-f]+)\s+progbits\s+(\S+)\s*$", map_text, re.MULTILINE):
        start, size, name = match.groups()
        if int(size, 16) > 0:
            sections.append((name, int(start, 16) - int(origin.group(1), 16), int(size, 16)))
    if not sections:
        raise ImageError("the nasm map lists no sections")
    return sections


def check(path, map_path=None, code_section=".code", startup=None, nasm_map=None):
    with open(path, "rb") as file:
        image = file.read()
    ranges = []
    skipped = []
    if nasm_map is not None:
        code_start, code_end = 0, len(image)
        with open(nasm_map, encoding="utf-8", errors="replace") as file:
            sections = nasm_sections(file.read())
        for name, address, size in sections:
            if address + size > code_end:
                raise ImageError(f"{name} at {address:04X}h runs past the end of the file")
            if name == ".text" or name.startswith(".text."):
                ranges.append((name, address, address + size))
            else:
                skipped.append((name, address, size))
        if not ranges:
            raise ImageError("the nasm map shows no .text section")
    else:
        header_size, code_start, code_end = read_header(image)
    if nasm_map is not None:
        pass
    elif map_path is None:
        ranges.append((".code segment", code_start, code_end))
    else:
        with open(map_path, encoding="utf-8", errors="replace") as file:
            sections = map_code_sections(file.read(), code_section)
        for name, address, size in sections:
            start = code_start + address
            end = start + size
            if end > code_end:
                raise ImageError(f"{name} at {address:04X}h runs past the code segment")
            if name == ".text" or name.startswith(".text."):
                ranges.append((name, start, end))
            else:
                skipped.append((name, address, size))
        if not ranges:
            raise ImageError(f"the map shows no .text section in {code_section}")

    faults = [] if map_path is None and nasm_map is None else padding_faults(
        image, code_start, code_end, sections)
    count = 0
    coprocessor = 0
    for name, start, end in ranges:
        after_fwait = False
        instructions = disassemble(path, start, end)
        if startup is not None and name != startup and instructions:
            faults += segment_faults(instructions, code_start, name)
        for offset, data, text in instructions:
            count += 1
            if text.startswith("(bad)"):
                problems, lone_fwait, escape = ["not an instruction"], False, False
            else:
                problems, lone_fwait, escape = judge(data, after_fwait)
            coprocessor += escape
            for problem in problems:
                faults.append((offset - code_start, data, text, problem))
            after_fwait = lone_fwait
    return faults, count, coprocessor, ranges, skipped


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("image")
    parser.add_argument("--map", help="GNU ld map of the link, to scan only .text sections")
    parser.add_argument("--code-section", default=".code",
                        help="the output section of the map that is the code segment")
    parser.add_argument("--startup", help="the section of the map that alone may change DS, "
                        "ES or SS for good (needs --map)")
    parser.add_argument("--nasm-map", help="nasm's map of a flat binary's sections: scan "
                        "its .text sections")
    args = parser.parse_args()
    if args.startup and not args.map:
        parser.error("--startup needs --map")
    if args.nasm_map and (args.map or args.startup):
        parser.error("--nasm-map is for flat binaries, without --map or --startup")
    try:
        faults, count, coprocessor, ranges, skipped = check(args.image, args.map,
                                                            args.code_section, args.startup,
                                                            args.nasm_map)
    except (ImageError, OSError) as error:
        print(f"{args.image}: cannot check: {error}", file=sys.stderr)
        return 2
    name = args.image
    for address, data, text, problem in faults:
        print(f"{name}: {address:04X}h: {data.hex(' ')}  {text}: {problem}")
    scanned = sum(end - start for _, start, end in ranges)
    for section, address, size in skipped:
        print(f"{name}: not scanned: {section}, {size} bytes at {address:04X}h")
    verdict = f"{len(faults)} faults" if faults else "8086 and 8087 only"
    print(f"{name}: {verdict}: {count} instructions in {len(ranges)} code ranges "
          f"({scanned} bytes), {coprocessor} coprocessor instructions")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
