"""The routine that stores the coprocessor's status word after a compare must
wait for the coprocessor first: FNSTSW does not, and an 8087 still busy with
the FCOMP in front of it would store condition codes that are not yet set.
Reads the routine's bytes from the image through the link map and requires
FWAIT, NOP, FNSTSW m16 (9Bh 90h DDh /7) among them."""
import re
import sys

HEADER_SIZE = 32
SECTION = ".text._ZN2pc3x876fnstswEPt"


def routine_bytes(image, map_text):
    lines = map_text.splitlines()
    for i, line in enumerate(lines):
        if line.strip() == SECTION and i + 1 < len(lines):
            found = re.match(r"\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s", lines[i + 1])
            if found:
                start, size = int(found.group(1), 16), int(found.group(2), 16)
                return image[HEADER_SIZE + start:HEADER_SIZE + start + size]
    return None


def waits_before_status_store(code):
    for i in range(len(code) - 3):
        modrm = code[i + 3]
        if code[i:i + 3] == b"\x9b\x90\xdd" and (modrm >> 3) & 7 == 7 and modrm >> 6 != 3:
            return True
    return False


def main():
    image = open(sys.argv[1], "rb").read()
    code = routine_bytes(image, open(sys.argv[2]).read())
    if code is None:
        print(f"{sys.argv[1]}: no {SECTION} in the link map")
        return 1
    if not waits_before_status_store(code):
        print(f"{sys.argv[1]}: the status-word store is not FWAIT, NOP, FNSTSW: {code.hex(' ')}")
        return 1
    # The check itself must be able to fail: the routine as it would be
    # without the FWAIT.
    if waits_before_status_store(code.replace(b"\x9b\x90\xdd", b"\x90\xdd", 1)):
        print("the check accepts a status-word store without an FWAIT")
        return 1
    print(f"{sys.argv[1]}: FWAIT, NOP, FNSTSW: {code.hex(' ')}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
