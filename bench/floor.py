"""The least a reader must read of a D88 file to cut progcut's block from
one of its disks (the first, or DISK), found by walking the file here,
apart from the reader:

  python3 floor.py IMAGE [DISK]

prints one line of five numbers:

  NEEDED PAGES ONCE WALKED LOOKUPS

NEEDED: the bytes needed, each once: the header of every disk image the
index reaches (at most 64), the sector headers a lookup passes on its way
to each sector of the block (the lead sector 1, 0, 0xF7, 1 of track 2 and
the run from 1, 0, 2, 1 on, 16 sectors a track), and 256 data bytes of
each: the reads the run asks for, the lead sector and then 16,384 bytes
from R 2, so that the run's 64th sector (R 1 of track 6) is part of them
though progcut does not write it. PAGES: the aligned pages of 4 KiB those
bytes lie in, each once: the least the system brings in to give them. ONCE: the sector headers walked when
each is walked once; WALKED: when each lookup walks its track from the
first header; LOOKUPS: the lookups made (65 on a whole block).
"""

import struct
import sys

DISK_HEADER = 688
SECTOR_HEADER = 16
PAGE = 4096
SLOT = 256


def disk_offsets(f, size):
    """The offsets of the disk images the index finds, as a reader's Open
    does: each after the one before it, while a whole header is there."""
    offsets, at = [], 0
    while len(offsets) < 64 and 0 <= at <= 0x7FFFFFFF and at + DISK_HEADER <= size:
        offsets.append(at)
        f.seek(at + 28)
        at += struct.unpack("<I", f.read(4))[0]
    return offsets


def find(f, size, start, wanted):
    """Walks a track from `start` to the first header with the ID
    `wanted`: (the offsets of the headers passed, that one's included, and
    its data size), or None."""
    at, passed = start, []
    while at + SECTOR_HEADER <= size:
        f.seek(at)
        header = f.read(SECTOR_HEADER)
        count = struct.unpack("<H", header[4:6])[0]
        data = struct.unpack("<H", header[14:16])[0]
        if count == 0:
            return None
        passed.append(at)
        if tuple(header[0:4]) == wanted:
            return passed, data
        at += SECTOR_HEADER + data
        if len(passed) == count:
            return None
    return None


def block_ids():
    """The track and ID of each sector of the block, lead sector first."""
    yield 2, (1, 0, 0xF7, 1)
    for k in range(64):
        position = k + 1
        track = 2 + position // 16
        yield track, (track // 2, track % 2, 1 + position % 16, 1)


def main(path, disk=0):
    with open(path, "rb") as f:
        f.seek(0, 2)
        size = f.tell()
        disks = disk_offsets(f, size)
        ranges = [(at, at + DISK_HEADER) for at in disks]
        once = walked = lookups = 0
        passed = {}  # track start: headers passed there so far
        if disk < len(disks):
            base = disks[disk]
            f.seek(base + 32)
            tracks = struct.unpack("<164I", f.read(4 * 164))
            f.seek(base + 28)
            disk_size = struct.unpack("<I", f.read(4))[0]
            for track, wanted in block_ids():
                offset = tracks[track]
                if offset == 0 or offset > disk_size:
                    break
                offset += base
                found = find(f, size, offset, wanted)
                lookups += 1
                if found is None:
                    break
                headers, data_size = found
                walked += len(headers)
                once += max(0, len(headers) - passed.get(offset, 0))
                passed[offset] = max(passed.get(offset, 0), len(headers))
                ranges.extend((at, at + SECTOR_HEADER) for at in headers)
                data = headers[-1] + SECTOR_HEADER
                ranges.append((data, data + min(SLOT, data_size)))
    # Merge what overlaps or touches, then count each stretch once.
    ranges.sort()
    merged = []
    for begin, end in ranges:
        if merged and begin <= merged[-1][1]:
            merged[-1][1] = max(merged[-1][1], end)
        else:
            merged.append([begin, end])
    needed = sum(end - begin for begin, end in merged)
    touched = set()
    for begin, end in merged:
        touched.update(range(begin // PAGE, (end - 1) // PAGE + 1))
    pages = len(touched) * PAGE
    print(needed, pages, once, walked, lookups)


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 0)
