#!/usr/bin/env python3
"""Copies a static archive of COFF objects, giving every COMDAT section that lacks one a section symbol.

    comdat-section-symbols.py IN.a OUT.a

GCC's assembler leaves the unwind data of a template function (.pdata$<fn> on x64, .eh_frame$<fn> on x86) in
a COMDAT section without a section symbol; GNU ld pairs it with .text$<fn> by name, but lld drops it, and an
exception thrown through that function then crashes or ends in std::terminate. Each such section gets a static
section symbol with an associative COMDAT definition naming .text$<fn>: lld keeps it exactly when it keeps the
function. Sections that already have a section symbol, and every other member, are copied unchanged. The
archive's members keep their order and names, with zero times, owners and mode 644, so that the copy is the
same on every machine; the caller rebuilds the symbol index (ranlib -D). Prints how many sections it marked.
"""
import struct
import sys

IMAGE_SCN_LNK_COMDAT = 0x1000
IMAGE_SYM_CLASS_STATIC = 3
IMAGE_COMDAT_SELECT_ASSOCIATIVE = 5
SYMBOL_SIZE = 18


def fail(message):
    sys.exit(f"comdat-section-symbols: {message}")


def section_name(raw, strings):
    name = raw.rstrip(b"\0")
    if name.startswith(b"/"):
        offset = int(name[1:])
        name = bytes(strings[offset:strings.index(b"\0", offset)])
    return name


def mark_object(data, member):
    """Returns (the object with the missing section symbols added, how many were added)."""
    machine, sections, stamp, symtab, symbols, optional, flags = struct.unpack_from("<HHIIIHH", data, 0)
    if machine == 0 and sections == 0xFFFF:
        fail(f"{member}: big object files are not handled")
    if symtab == 0:
        return data, 0
    strtab = symtab + symbols * SYMBOL_SIZE
    (strtab_size,) = struct.unpack_from("<I", data, strtab)
    if strtab + strtab_size != len(data):
        fail(f"{member}: the string table does not end the object; refusing to rewrite it")
    strings = bytearray(data[strtab:strtab + strtab_size])

    table = []
    for index in range(sections):
        raw = struct.unpack_from("<8sIIIIIIHHI", data, 20 + optional + 40 * index)
        table.append((section_name(raw[0], strings), raw))
    numbers = {name: index + 1 for index, (name, _) in enumerate(table)}

    defined = set()
    index = 0
    while index < symbols:
        _, value, number, _, storage, aux = struct.unpack_from("<8sIhHBB", data, symtab + index * SYMBOL_SIZE)
        if storage == IMAGE_SYM_CLASS_STATIC and aux >= 1 and value == 0:
            defined.add(number)
        index += 1 + aux

    added = bytearray()
    count = 0
    for index, (name, raw) in enumerate(table):
        number = index + 1
        characteristics = raw[9]
        if not characteristics & IMAGE_SCN_LNK_COMDAT or number in defined:
            continue
        if b"$" not in name:
            fail(f"{member}: COMDAT section {name.decode()} has no section symbol and no function name")
        parent = b".text" + name[name.index(b"$"):]
        if parent not in numbers:
            fail(f"{member}: COMDAT section {name.decode()} has no section symbol and no {parent.decode()}")
        if len(name) <= 8:
            symbol_name = name.ljust(8, b"\0")
        else:
            symbol_name = struct.pack("<II", 0, len(strings))
            strings += name + b"\0"
        size, relocations, lines = raw[3], raw[7], raw[8]
        added += struct.pack("<8sIhHBB", symbol_name, 0, number, 0, IMAGE_SYM_CLASS_STATIC, 1)
        added += struct.pack("<IHHIHB3s", size, relocations, lines, 0, numbers[parent],
                             IMAGE_COMDAT_SELECT_ASSOCIATIVE, b"\0\0\0")
        count += 1
    if count == 0:
        return data, 0
    struct.pack_into("<I", strings, 0, len(strings))
    header = bytearray(data[:strtab])
    struct.pack_into("<I", header, 12, symbols + 2 * count)
    return bytes(header) + bytes(added) + bytes(strings), count


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], "rb") as archive:
        data = archive.read()
    if not data.startswith(b"!<arch>\n"):
        fail(f"{sys.argv[1]} is not an archive")
    out = bytearray(b"!<arch>\n")
    position = 8
    long_names = b""
    marked = 0
    while position < len(data):
        header = data[position:position + 60]
        if len(header) < 60 or header[58:60] != b"`\n":
            fail(f"{sys.argv[1]}: bad member header at offset {position}")
        name = header[:16]
        size = int(header[48:58])
        body = data[position + 60:position + 60 + size]
        position += 60 + size + (size & 1)
        label = name.rstrip().decode()
        if label == "/":
            continue  # the symbol index: offsets change, ranlib makes it again
        if label == "//":
            long_names = body
        elif label.startswith("/") and label[1:].isdigit():
            offset = int(label[1:])
            label = long_names[offset:long_names.index(b"/\n", offset)].decode()
        if not label.startswith("/") and body[:2] in (b"\x64\x86", b"\x4c\x01"):
            body, count = mark_object(body, label)
            marked += count
        out += name + b"0".ljust(12) + b"0".ljust(6) + b"0".ljust(6) + b"644".ljust(8)
        out += str(len(body)).encode().ljust(10) + b"`\n" + body
        if len(body) & 1:
            out += b"\n"
    with open(sys.argv[2], "wb") as archive:
        archive.write(out)
    print(marked)


main()
