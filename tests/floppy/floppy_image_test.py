#!/usr/bin/env python3
"""The floppy image the build makes, read back with mtools, and the script
that writes variants of it with a tail of their own.

Environment: IMAGE (build/coptest.img), EXE (build/COPTEST.EXE), STAND_IN and
BOOT_SECTOR (the assembled binaries), PLACE (floppy/place_stand_in.py),
FLOPPY_SCRIPT (scripts/floppy.sh), EXIT_SEQUENCE (the halt prompt's hidden
sequence, which README.TXT must never give), WORK (a folder).
"""

import os
import pathlib
import shutil
import struct
import subprocess
import sys
import unittest

IMAGE = pathlib.Path(os.environ["IMAGE"])
EXE = pathlib.Path(os.environ["EXE"])
STAND_IN = pathlib.Path(os.environ["STAND_IN"])
BOOT_SECTOR = pathlib.Path(os.environ["BOOT_SECTOR"])
PLACE = os.environ["PLACE"]
FLOPPY_SCRIPT = os.environ["FLOPPY_SCRIPT"]
EXIT_SEQUENCE = os.environ["EXIT_SEQUENCE"]
WORK = pathlib.Path(os.environ["WORK"])

# The standard 360 KB layout: one reserved sector, two FATs of two sectors,
# 112 root entries (7 sectors), data from sector 12, clusters of 2 sectors.
DATA_START = 12
STAND_IN_SECTORS = 8


def mtype(image, name):
    return subprocess.run(["mtype", "-i", str(image), f"::{name}"], check=True,
                          capture_output=True).stdout


def fat_entry(fat, cluster):
    value = struct.unpack_from("<H", fat, cluster + cluster // 2)[0]
    return value >> 4 if cluster & 1 else value & 0xFFF


class ImageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.image = IMAGE.read_bytes()

    def test_dos_sees_the_program_the_readme_and_an_empty_tail(self):
        listing = subprocess.run(["mdir", "-b", "-i", str(IMAGE), "::"], check=True,
                                 capture_output=True, text=True).stdout.split()
        self.assertEqual(sorted(listing), ["::/COPTEST.EXE", "::/README.TXT", "::/TAIL.TXT"])
        self.assertEqual(mtype(IMAGE, "COPTEST.EXE"), EXE.read_bytes())
        self.assertEqual(mtype(IMAGE, "TAIL.TXT"), b"")

    def test_readme_is_plain_ascii_with_dos_line_ends_and_no_exit_sequence(self):
        text = mtype(IMAGE, "README.TXT")
        self.assertTrue(all(byte == 0x0D or byte == 0x0A or 0x20 <= byte < 0x7F for byte in text))
        self.assertTrue(text.endswith(b"\r\n"))
        self.assertEqual(text.count(b"\n"), text.count(b"\r\n"))
        self.assertEqual(text.count(b"\r"), text.count(b"\r\n"))
        for needed in [b"SA", b"FAKEFAIL", b"F1", b"TAIL.TXT", b"    P   ", b"    F   "]:
            self.assertIn(needed, text)
        self.assertNotIn(EXIT_SEQUENCE.encode(), text.upper())

    def test_the_boot_sector_and_the_stand_in_lie_where_the_boot_code_looks(self):
        self.assertEqual(len(self.image), 368640)
        boot = BOOT_SECTOR.read_bytes()
        # mformat writes its own geometry into the BPB (bytes 11 to 61); the
        # code, the texts and the signature are the assembled ones.
        self.assertEqual(self.image[:11], boot[:11])
        self.assertEqual(self.image[62:512], boot[62:512])
        self.assertEqual(self.image[510:512], b"\x55\xAA")
        self.assertEqual(struct.unpack_from("<HBHBHHBH", self.image, 11),
                         (512, 2, 1, 2, 112, 720, 0xFD, 2))
        stand_in = STAND_IN.read_bytes()
        at = DATA_START * 512
        self.assertEqual(self.image[at:at + len(stand_in)], stand_in)
        self.assertEqual(self.image[at + 4:at + 8], b"CTL1")
        for fat_start in (512, 3 * 512):
            fat = self.image[fat_start:fat_start + 1024]
            self.assertEqual([fat_entry(fat, cluster) for cluster in range(2, 7)],
                             [0xFF7, 0xFF7, 0xFF7, 0xFF7, fat_entry(fat, 6)])
            self.assertNotIn(fat_entry(fat, 6), (0, 0xFF7))  # the first file follows

    def test_the_stand_in_is_placed_only_on_a_fresh_disk(self):
        used = WORK / "used.img"
        shutil.copy(IMAGE, used)
        result = subprocess.run([sys.executable, PLACE, str(used), str(STAND_IN),
                                 str(STAND_IN_SECTORS)], capture_output=True, text=True)
        self.assertEqual(result.returncode, 1)
        self.assertIn("cluster 2 is in use", result.stderr)
        self.assertEqual(used.read_bytes(), self.image)
        result = subprocess.run([sys.executable, PLACE, str(used), str(STAND_IN), "6"],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 1)
        self.assertIn("larger than its 6 sectors", result.stderr)


class VariantTest(unittest.TestCase):
    def write(self, name, *words):
        output = WORK / name
        output.unlink(missing_ok=True)
        result = subprocess.run([FLOPPY_SCRIPT, "--from", str(IMAGE), str(output), *words],
                                capture_output=True, text=True)
        return output, result

    def test_a_variant_carries_its_tail_as_one_dos_line(self):
        for words, line in [(["SA"], b"SA\r\n"), (["FAKEFAIL"], b"FAKEFAIL\r\n"),
                            (["sa", "/fakefail"], b"sa /fakefail\r\n"), ([], b"")]:
            with self.subTest(words=words):
                output, result = self.write("variant.img", *words)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(mtype(output, "TAIL.TXT"), line)
                self.assertEqual(mtype(output, "COPTEST.EXE"), EXE.read_bytes())

    def test_tails_the_stand_in_would_refuse_are_refused(self):
        before = IMAGE.read_bytes()
        for words, said in [(["A" * 126], "125"), (["SA|MORE"], "< > |"), (["SA>NUL"], "< > |"),
                            (["SA\x1b"], "control character")]:
            with self.subTest(words=words):
                output, result = self.write("refused.img", *words)
                self.assertEqual(result.returncode, 2)
                self.assertIn(said, result.stderr)
                self.assertFalse(output.exists())
        output, result = self.write("longest.img", "A" * 125)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(IMAGE.read_bytes(), before)

    def test_the_image_copied_is_not_written_over(self):
        copy = WORK / "source.img"
        shutil.copy(IMAGE, copy)
        result = subprocess.run([FLOPPY_SCRIPT, "--from", str(copy), str(copy), "SA"],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 2)
        self.assertEqual(copy.read_bytes(), IMAGE.read_bytes())


if __name__ == "__main__":
    WORK.mkdir(parents=True, exist_ok=True)
    unittest.main()
