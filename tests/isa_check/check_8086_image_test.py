#!/usr/bin/env python3
"""The instruction-set check on small MZ images made with GNU as and ld.

Each forbidden image is the clean image with one instruction added: the check
must fail on it with exactly one fault that names the instruction. The clean
image holds every kind of 8086 and 8087 instruction the check must let pass,
and junk bytes in .code_data and in the data segment, which the check may only
skip with the map. Its second .text section is aligned to 16 bytes, so that
the linker fills a gap between sections as well as the one up to the end of
the code segment.

A flat binary made by nasm is checked by the sections of nasm's map: its data
section holds bytes that would fail as code.

Environment: CHECKER (the check's script), LINKER_SCRIPT, WORK (a folder),
NASM (nasm, or empty when it is not there).
"""

import os
import pathlib
import subprocess
import sys
import unittest

CHECKER = os.environ["CHECKER"]
LINKER_SCRIPT = os.environ["LINKER_SCRIPT"]
WORK = pathlib.Path(os.environ["WORK"])
NASM = os.environ.get("NASM", "")

# A boot-sector-like flat binary: code, data that is no 8086 code, more code
# past the data, a signature at the end.
FLAT_SOURCE = """
[map sections {map}]
        cpu     8086
        bits    16
        org     7C00h
        section .text.jump start=7C00h
        jmp     short start
        nop
        section .data.header follows=.text.jump align=1
        db      66h, 0Fh, 0A2h, 60h
        section .text follows=.data.header align=1
start:  mov     ax, [cs:7C03h]
        fninit
{extra}
        int     19h
        section .data.signature start=7DFEh
        dw      0AA55h
"""

CLEAN_CODE = """
    .globl _start
_start:
    movw    %ss, %ax
    movw    %ax, %ds
    movw    %cs:saved_word, %bx
    movw    $0x1234, %cx
    pushw   %ax
    popw    %dx
    shlw    %ax
    shlw    %cl, %ax
    rcrb    %dl
    sarw    %bx
    mulw    %bx
    imulw   %cx
    divw    %cx
    aam
    xlat
    rep movsb
    repe cmpsw
    lesw    (%bx), %di
    ldsw    2(%bp,%si), %si
    lock incw (%di)
    inb     $0x61, %al
    outb    %al, %dx
    int     $0x21
    loop    _start
    jcxz    1f
    call    1f
1:  fwait
    filds   (%bx)
    fwait
    flds    4(%bx)
    fwait
    fmuls   %cs:(%si)
    fwait
    fdivs   (%bx)
    fwait
    fsubs   (%bx)
    fwait
    fcomps  (%bx)
    fwait
    fstps   (%bx)
    fwait
    frstor  (%di)
    nop
    fninit
    nop
    fnstcw  (%bx)
    nop
    fnstsw  (%bx)
    nop
    fnsave  (%di)
    fwait
    movw    (%bx), %ax
    iret
    lret
    ret     $2
    .section .text.aligned, "ax"
    .p2align 4
    ret
"""

CLEAN_DATA = """
    .section .code_data, "aw"
saved_word:
    .byte   0x66, 0x0F, 0x0B
    .data
    .byte   0x66, 0x0F, 0xB6, 0xC0, 0x60
"""

# name, the added instruction, what objdump calls it, the fault named
FORBIDDEN = [
    ("operand size", "movl %eax, %ebx", "mov %eax,%ebx", "operand-size prefix (66h"),
    ("address size", "movw (%eax), %ax", "mov (%eax),%ax", "address-size prefix (67h"),
    ("fs", "movw %fs:(%bx), %ax", "mov %fs:(%bx),%ax", "FS segment prefix (64h"),
    ("gs", "movw %ax, %gs:2(%di)", "mov %ax,%gs:0x2(%di)", "GS segment prefix (65h"),
    ("movzx", "movzbw %al, %ax", "movzbw %al,%ax", "0Fh opcode"),
    ("setcc", "sete %al", "sete %al", "0Fh opcode"),
    ("near jcc", "jz .+0x200", "je", "0Fh opcode"),
    ("push imm16", "pushw $0x1234", "push $0x1234", "PUSH of an immediate"),
    ("push imm8", "pushw $1", "push $0x1", "PUSH of an immediate"),
    ("shift imm", "shlw $2, %ax", "shl $0x2,%ax", "shift or rotate by an immediate"),
    ("shift imm 1 long form", ".byte 0xC1, 0xE0, 0x01", "shl $0x1,%ax",
     "shift or rotate by an immediate"),
    ("rotate byte imm", "rolb $3, (%bx)", "rolb $0x3,(%bx)", "shift or rotate by an immediate"),
    ("imul imm", "imulw $3, %bx, %ax", "imul $0x3,%bx,%ax", "IMUL by an immediate"),
    ("pusha", "pusha", "pusha", "PUSHA"),
    ("popa", "popa", "popa", "POPA"),
    ("enter", "enter $4, $0", "enter $0x4,$0x0", "ENTER"),
    ("leave", "leave", "leave", "LEAVE"),
    ("bound", "boundw %ax, (%bx)", "bound %ax,(%bx)", "BOUND"),
    ("ins", "insb", "insb", "INS"),
    ("outs", "outsw", "outsw", "OUTS"),
    ("int1", ".byte 0xF1", "int1", "INT1"),
    ("not an instruction", ".byte 0xD6", "(bad)", "not an instruction"),
    ("fnstsw ax", "nop\n    fnstsw %ax", "fnstsw %ax", "FNSTSW AX (287"),
    ("fsin", "fwait\n    fsin", "fsin", "387 and later"),
    ("fucomp", "fwait\n    fucomp %st(1)", "fucomp %st(1)", "FUCOM"),
    ("fcomi", "fwait\n    fcomi %st(1), %st", "fcomi %st(1),%st", "FCOMI"),
    ("fisttp", "fwait\n    fisttps (%bx)", "fisttps (%bx)", "FISTTP"),
    ("fild unwaited", "filds (%bx)", "filds (%bx)", "without an FWAIT"),
    ("fld unwaited", "flds (%bx)", "flds (%bx)", "without an FWAIT"),
    ("fstp after nop", "nop\n    fstps (%bx)", "fstps (%bx)", "without an FWAIT"),
    ("fmul unwaited", "fmuls %cs:(%si)", "fmuls %cs:(%si)", "without an FWAIT"),
    ("fdiv unwaited", "fdivs (%bx)", "fdivs (%bx)", "without an FWAIT"),
    ("fsub unwaited", "fsubs (%bx)", "fsubs (%bx)", "without an FWAIT"),
    ("fcomp unwaited", "fcomps (%bx)", "fcomps (%bx)", "without an FWAIT"),
    ("frstor unwaited", "frstor (%di)", "frstor (%di)", "without an FWAIT"),
    ("fwait not right in front", "fwait\n    nop\n    fmuls (%bx)", "fmuls (%bx)",
     "without an FWAIT"),
    ("register form unwaited", "fxch %st(1)", "fxch %st(1)", "without an FWAIT"),
    ("push sp", "pushw %sp", "push %sp", "PUSH SP"),
]

# Sections besides the start-up (.text here) that change a segment register:
# whether the check with --startup .text lets them pass.
SEGMENT_SECTIONS = [
    ("es put back from ss", "movw %ax, %es\n    pushw %ss\n    popw %es\n    ret", True),
    ("ds saved and restored", "pushw %ds\n    movw %ax, %ds\n    popw %ds\n    iret", True),
    ("es left changed", "movw %ax, %es\n    ret", False),
    ("ds by lds", "ldsw (%bx), %si\n    ret", False),
    ("ss by pop", "popw %ss\n    ret", False),
    ("ds changed at the section's end", "pushw %ds\n    popw %ds\n    movw %ax, %ds", False),
]


def build(name, code, linker_script=LINKER_SCRIPT):
    """Assembles and links one image; returns the image and its map."""
    source = WORK / f"{name}.s"
    source.write_text(".code16\n    .text\n" + code + CLEAN_DATA)
    obj = WORK / f"{name}.o"
    image = WORK / f"{name}.exe"
    map_file = WORK / f"{name}.map"
    subprocess.run(["as", "--32", "-o", obj, source], check=True)
    subprocess.run(["ld", "-m", "elf_i386", "-T", linker_script, "-Map", map_file, "-o", image,
                    obj], check=True)
    return image, map_file


def run_check(image, map_file=None, startup=None):
    command = [sys.executable, CHECKER, str(image)]
    if map_file is not None:
        command += ["--map", str(map_file)]
    if startup is not None:
        command += ["--startup", startup]
    result = subprocess.run(command, capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


def fault_lines(output):
    return [line for line in output.splitlines() if "h: " in line and "not scanned" not in line]


class CheckTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        WORK.mkdir(parents=True, exist_ok=True)
        cls.clean_image, cls.clean_map = build("clean", CLEAN_CODE)

    def test_clean_image_passes_with_its_data_skipped(self):
        status, output = run_check(self.clean_image, self.clean_map)
        self.assertEqual(status, 0, output)
        self.assertIn("8086 and 8087 only", output)
        self.assertIn("not scanned: .code_data, 3 bytes", output)
        # Every fwait-and-escape pair counts as one coprocessor instruction.
        self.assertIn(", 12 coprocessor instructions", output)

    def test_data_in_the_code_segment_fails_without_the_map(self):
        status, output = run_check(self.clean_image)
        self.assertEqual(status, 1, output)
        self.assertTrue(any("operand-size prefix" in line for line in fault_lines(output)), output)

    def test_each_forbidden_instruction_fails_by_name(self):
        for index, (name, instruction, shown, fault) in enumerate(FORBIDDEN):
            with self.subTest(name):
                # Put in the middle, so that what follows it is checked as well.
                code = CLEAN_CODE.replace("1:  fwait", f"    {instruction}\n1:  fwait")
                image, map_file = build(f"forbidden{index}", code)
                status, output = run_check(image, map_file)
                self.assertEqual(status, 1, output)
                faults = fault_lines(output)
                self.assertEqual(len(faults), 1, output)
                self.assertIn(shown, faults[0])
                self.assertIn(fault, faults[0])

    def test_segment_registers_change_for_good_only_in_the_startup(self):
        status, output = run_check(self.clean_image, self.clean_map, startup=".text")
        self.assertEqual(status, 0, output)
        for index, (name, code, passes) in enumerate(SEGMENT_SECTIONS):
            with self.subTest(name):
                image, map_file = build(f"segments{index}", CLEAN_CODE +
                                        f"    .section .text.other, \"ax\"\n    {code}\n")
                status, output = run_check(image, map_file, startup=".text")
                self.assertEqual(status, 0 if passes else 1, output)
                if not passes:
                    faults = fault_lines(output)
                    self.assertEqual(len(faults), 1, output)
                    self.assertIn("not put back", faults[0])

    def test_padding_other_than_nop_or_zero_fails(self):
        # ld's own fill for i386 code: 66h 90h, the 386's two-byte NOP.
        script = pathlib.Path(LINKER_SCRIPT).read_text()
        self.assertIn("} =0x90", script)
        unfilled_script = WORK / "unfilled.ld"
        unfilled_script.write_text(script.replace("} =0x90", "}"))
        image, map_file = build("unfilled", CLEAN_CODE, unfilled_script)
        self.assertIn(b"\x66\x90", image.read_bytes())
        status, output = run_check(image, map_file)
        self.assertEqual(status, 1, output)
        faults = fault_lines(output)
        # The gap in front of .text.aligned and the one after .code_data.
        self.assertEqual(len(faults), 2, output)
        for fault in faults:
            self.assertIn("66 90", fault)
            self.assertIn("padding byte other than 90h or 00h", fault)

    @unittest.skipUnless(NASM, "no nasm")
    def test_flat_binary_is_checked_by_the_sections_of_nasms_map(self):
        for name, extra, fault in [("clean", "", None),
                                   ("pusha", "        db      60h", "PUSHA (186 and later)"),
                                   ("unwaited", "        fld     dword [bx]",
                                    "coprocessor wait form without an FWAIT")]:
            with self.subTest(name):
                source = WORK / f"flat_{name}.asm"
                image = WORK / f"flat_{name}.bin"
                map_file = WORK / f"flat_{name}.map"
                source.write_text(FLAT_SOURCE.format(map=map_file, extra=extra))
                subprocess.run([NASM, "-f", "bin", "-o", image, source], check=True)
                result = subprocess.run([sys.executable, CHECKER, str(image), "--nasm-map",
                                         str(map_file)], capture_output=True, text=True)
                output = result.stdout + result.stderr
                self.assertIn("not scanned: .data.header, 4 bytes at 0003h", output)
                if fault is None:
                    self.assertEqual(result.returncode, 0, output)
                    self.assertIn("in 2 code ranges", output)
                else:
                    self.assertEqual(result.returncode, 1, output)
                    faults = fault_lines(output)
                    self.assertEqual(len(faults), 1, output)
                    self.assertIn(fault, faults[0])
        not_a_map = WORK / "flat_not_a_map.map"
        not_a_map.write_text("Memory Configuration\n")
        result = subprocess.run([sys.executable, CHECKER, str(WORK / "flat_clean.bin"),
                                 "--nasm-map", str(not_a_map)], capture_output=True, text=True)
        self.assertEqual(result.returncode, 2, result.stdout + result.stderr)

    def test_unreadable_images_cannot_be_checked(self):
        not_mz = WORK / "not_mz.exe"
        not_mz.write_bytes(b"\x90" * 64)
        self.assertEqual(run_check(not_mz)[0], 2)
        no_code_section = WORK / "no_code.map"
        no_code_section.write_text("Memory Configuration\n.text 0x0 0x10\n")
        status, output = run_check(self.clean_image, no_code_section)
        self.assertEqual(status, 2, output)
        self.assertIn("no output section .code", output)


if __name__ == "__main__":
    unittest.main()
