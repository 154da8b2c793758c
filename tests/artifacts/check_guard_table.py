#!/usr/bin/env python3
"""Measures whether a Windows image's Control Flow Guard table is complete: every absolute pointer in the image
(its base relocations) that points at the start of a function (a symbol or the start of an input section in an
executable section, from lld's link map) must be in the table, or a guarded call through it fails fast.
  check_guard_table.py IMAGE MAP
prints the pointed-at functions missing from the table, then "N of M pointed-at functions missing", and exits
1 when N is not zero (an image without the guard has an empty table: every one is missing)."""
import os
import re
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_image  # noqa: E402

SECTION_EXECUTE = 0x20000000
GUARD_TABLE_OFFSETS = {64: (0x80, 0x90), 32: (0x50, 0x58)}  # GuardCFFunctionTable/Count, GuardFlags


def function_starts(image, link_map):
    """Each start of a symbol or input section in an executable section, with a name for it."""
    starts = {}
    row = re.compile(r"^([0-9a-fA-F]+) +[0-9a-fA-F]+ +\d+ (.*)$")
    with open(link_map, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            match = row.match(line.rstrip("\n"))
            if not match:
                continue
            rva, rest = int(match.group(1), 16), match.group(2)
            indent = len(rest) - len(rest.lstrip(" "))
            if indent not in (8, 16):
                continue
            section = image.section_of(rva)
            if section is None or not section.characteristics & SECTION_EXECUTE:
                continue
            if indent == 16 or rva not in starts:
                starts[rva] = rest.strip()
    return starts


def guard_table(image):
    rva, _ = image.directory(pe_image.LOAD_CONFIG)
    if rva == 0:
        return set()
    table_offset, flags_offset = GUARD_TABLE_OFFSETS[image.bits]
    pointer_format = "<QQ" if image.bits == 64 else "<II"
    table, count = struct.unpack_from(pointer_format, image.read(rva + table_offset, image.bits // 4))
    flags = struct.unpack_from("<I", image.read(rva + flags_offset, 4))[0]
    stride = 4 + (flags >> 28)  # each entry: an RVA and as many bytes of flags as GuardFlags' top nibble says
    if table == 0:
        return set()
    entries = image.read(table - image.image_base, stride * count)
    return {struct.unpack_from("<I", entries, index * stride)[0] for index in range(count)}


def measure(image, link_map):
    """(the pointed-at function starts missing from the table, as (rva, name), and how many are pointed at)."""
    starts = function_starts(image, link_map)
    targets = set()
    for location in image.pointer_locations():
        # Not call targets: the guard's own check and dispatch pointers (the loader overwrites them), and the
        # 32-bit DWARF unwind tables' absolute function addresses (section names stop at 8 bytes in an image).
        if image.section_of(location).name in (".00cfg", ".eh_frame"[:8]):
            continue
        target = image.pointer_at(location) - image.image_base
        if target in starts:
            targets.add(target)
    table = guard_table(image)
    missing = sorted((target, starts[target]) for target in targets - table)
    return missing, len(targets)


def main():
    image = pe_image.Image(sys.argv[1])
    missing, total = measure(image, sys.argv[2])
    for rva, name in missing:
        print(f"missing {rva:#010x} {name}")
    print(f"{os.path.basename(sys.argv[1])}: {len(missing)} of {total} pointed-at functions missing from the guard table")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
