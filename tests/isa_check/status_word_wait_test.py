"""Every store of the coprocessor's status word must wait for the coprocessor
first: FNSTSW does not, and an 8087 still busy with the FCOMP in front of it
would store condition codes that are not yet set. The translator pastes the
store where the program reads the status, so each FNSTSW m16 (DDh /7) of the
image's .text sections (found by the link map, each disassembled on its own)
must come right after FWAIT and NOP (9Bh, 90h); there must be at least one.

    status_word_wait_test.py IMAGE MAP
"""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools" / "isa_check"))
import check_8086_image as isa  # noqa: E402

FWAIT = b"\x9b"
NOP = b"\x90"


def is_status_store(data):
    return len(data) >= 2 and data[0] == 0xDD and (data[1] >> 3) & 7 == 7 and data[1] >> 6 != 3


def status_stores(instructions):
    """(the store, whether FWAIT and NOP stand right before it) for each FNSTSW m16."""
    found = []
    for index, (_, data, text) in enumerate(instructions):
        if is_status_store(data):
            before = [d for _, d, _ in instructions[max(0, index - 2):index]]
            found.append((data, text, before == [FWAIT, NOP]))
    return found


def main():
    image_path, map_path = sys.argv[1], sys.argv[2]
    image = open(image_path, "rb").read()
    _, code_start, _ = isa.read_header(image)
    sections = isa.map_code_sections(open(map_path).read(), ".code")
    stores = []
    for name, address, size in sections:
        if name == ".text" or name.startswith(".text."):
            instructions = isa.disassemble(image_path, code_start + address,
                                           code_start + address + size)
            stores += [(name, data, text, waited)
                       for data, text, waited in status_stores(instructions)]
    if not stores:
        print(f"{image_path}: no FNSTSW m16 in the code")
        return 1
    bad = [store for store in stores if not store[3]]
    for name, data, text, _ in bad:
        print(f"{image_path}: {name}: {data.hex(' ')} {text}: not right after FWAIT, NOP")
    # The check itself must be able to fail: a store without the FWAIT.
    planted = [(0, FWAIT, "fwait"), (1, NOP, "nop"), (2, b"\xdd\x3e\x00\x10", "fnstsw")]
    if not status_stores(planted)[0][2] or status_stores(planted[1:])[0][2]:
        print("the check does not tell a waiting status-word store from one without")
        return 1
    if bad:
        return 1
    print(f"{image_path}: {len(stores)} status-word stores, each after FWAIT, NOP: "
          + ", ".join(name for name, _, _, _ in stores))
    return 0


if __name__ == "__main__":
    sys.exit(main())
