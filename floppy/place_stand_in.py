#!/usr/bin/env python3
"""Puts the DOS stand-in into a freshly formatted FAT12 floppy image.

    place_stand_in.py IMAGE STAND_IN SECTORS

The stand-in goes into the first SECTORS sectors of the data area, where the
boot sector looks for it, and the clusters that hold them are marked bad
(FF7h) in every FAT, so that no DOS allocates, moves or lists them. The
image must be freshly formatted: those clusters free, no file on it yet.

Exit status: 0 when placed, 1 when the image or the stand-in does not fit.
"""

import struct
import sys

BAD_CLUSTER = 0xFF7


def layout(boot):
    (bytes_per_sector, sectors_per_cluster, reserved, fats, root_entries, total, _media,
     sectors_per_fat) = struct.unpack_from("<HBHBHHBH", boot, 11)
    if bytes_per_sector != 512 or sectors_per_cluster == 0 or fats == 0:
        raise ValueError("not a FAT12 floppy of 512-byte sectors")
    root_sectors = (root_entries * 32 + 511) // 512
    data_start = reserved + fats * sectors_per_fat + root_sectors
    return sectors_per_cluster, reserved, fats, sectors_per_fat, data_start, total


def fat_entry(fat, cluster):
    value = struct.unpack_from("<H", fat, cluster + cluster // 2)[0]
    return value >> 4 if cluster & 1 else value & 0xFFF


def set_fat_entry(fat, cluster, value):
    at = cluster + cluster // 2
    word = struct.unpack_from("<H", fat, at)[0]
    if cluster & 1:
        word = (word & 0x000F) | (value << 4)
    else:
        word = (word & 0xF000) | value
    struct.pack_into("<H", fat, at, word)


def place(image, stand_in, sectors):
    if len(stand_in) > sectors * 512:
        raise ValueError(f"the stand-in ({len(stand_in)} bytes) is larger than its "
                         f"{sectors} sectors")
    sectors_per_cluster, reserved, fats, sectors_per_fat, data_start, total = layout(image)
    if data_start + sectors > total:
        raise ValueError("the disk is too small for the stand-in")
    clusters = range(2, 2 + (sectors + sectors_per_cluster - 1) // sectors_per_cluster)
    for index in range(fats):
        start = (reserved + index * sectors_per_fat) * 512
        fat = bytearray(image[start:start + sectors_per_fat * 512])
        for cluster in clusters:
            if fat_entry(fat, cluster) != 0:
                raise ValueError(f"cluster {cluster} is in use: format the image afresh")
            set_fat_entry(fat, cluster, BAD_CLUSTER)
        image[start:start + len(fat)] = fat
    at = data_start * 512
    image[at:at + sectors * 512] = stand_in.ljust(sectors * 512, b"\0")


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 1
    image_path, stand_in_path, sectors = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(image_path, "rb") as file:
        image = bytearray(file.read())
    with open(stand_in_path, "rb") as file:
        stand_in = file.read()
    try:
        place(image, stand_in, sectors)
    except ValueError as error:
        print(f"{image_path}: {error}", file=sys.stderr)
        return 1
    with open(image_path, "wb") as file:
        file.write(image)
    return 0


if __name__ == "__main__":
    sys.exit(main())
