#!/usr/bin/env python3
"""Checks the hardening of a built Windows binary (cmake/Hardening.cmake says what and why), read from the file:
  check-hardening.py IMAGE OBJDUMP ALLOWED-IMPORTS
  check-hardening.py --list FILE [--shipped NAMES] [--test-imports NAMES] OBJDUMP ALLOWED-IMPORTS
(FILE: one image path a line; each image's link map is IMAGE.map when the build wrote one)
- a load-config directory of the system's full size (0x140 on x64, 0xC0 on x86) whose SecurityCookie points
  at a value in the image that is Windows' default cookie (which the loader then makes random);
- DYNAMICBASE, NXCOMPAT, HIGHENTROPYVA (x64); NO_SEH and no use of fs:[0] (the SEH chain) on x86;
- GUARD_CF only together with a complete guard table (check_guard_table.py, against the link map); CETCOMPAT absent;
- no section both writable and executable, no shared section;
- imports only from ALLOWED-IMPORTS (comma-separated, compared without case); with --list, only the images
  named by --shipped NAME,... are held to that, the others (test programs) may also import the listed DLLs
  and those of --test-imports NAME,...
Prints each finding and exits 1 on any, else prints a summary and exits 0."""
import os
import re
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_image  # noqa: E402

DEFAULT_COOKIE = {64: 0x00002B992DDFA232, 32: 0xBB40E64E}
LOAD_CONFIG_SIZE = {64: 0x140, 32: 0xC0}
COOKIE_OFFSET = {64: 0x58, 32: 0x3C}

DYNAMIC_BASE = 0x0040
NX_COMPAT = 0x0100
NO_SEH = 0x0400
GUARD_CF = 0x4000
HIGH_ENTROPY_VA = 0x0020
CET_COMPAT = 0x01  # in the extended DLL characteristics (debug directory entry of type 20)

SECTION_SHARED = 0x10000000
SECTION_EXECUTE = 0x20000000
SECTION_WRITE = 0x80000000


def check(path, objdump, allowed):
    """The findings about the image at PATH, and a line that sums it up."""
    link_map = path + ".map" if os.path.exists(path + ".map") else None
    image = pe_image.Image(path)
    bits = image.bits
    findings = []

    characteristics = image.dll_characteristics
    wanted = {"DYNAMICBASE": DYNAMIC_BASE, "NXCOMPAT": NX_COMPAT}
    if bits == 64:
        wanted["HIGHENTROPYVA"] = HIGH_ENTROPY_VA
    else:
        wanted["NO_SEH"] = NO_SEH
    for name, flag in wanted.items():
        if not characteristics & flag:
            findings.append(f"{name} is not set")

    # The load config and the cookie it names.
    rva, size = image.directory(pe_image.LOAD_CONFIG)
    if rva == 0:
        findings.append("no load-config directory")
    else:
        declared = struct.unpack_from("<I", image.read(rva, 4))[0]
        if declared != LOAD_CONFIG_SIZE[bits] or size not in (0, declared):
            findings.append(f"load config of size {declared:#x} (directory {size:#x}), expected {LOAD_CONFIG_SIZE[bits]:#x}")
        else:
            pointer_format = "<Q" if bits == 64 else "<I"
            cookie_va = struct.unpack_from(pointer_format, image.read(rva + COOKIE_OFFSET[bits], bits // 8))[0]
            if cookie_va == 0:
                findings.append("the load config names no security cookie")
            else:
                cookie = struct.unpack_from(pointer_format, image.read(cookie_va - image.image_base, bits // 8))[0]
                if cookie != DEFAULT_COOKIE[bits]:
                    findings.append(f"the security cookie holds {cookie:#x}, not the default {DEFAULT_COOKIE[bits]:#x}")
            if bits == 32:
                seh_table, seh_count = struct.unpack_from("<II", image.read(rva + 0x40, 8))
                if seh_table or seh_count:
                    findings.append(f"a SafeSEH table of {seh_count} handlers beside NO_SEH")

    # Control Flow Guard only with every pointed-at function in its table; no CET compatibility claimed.
    if characteristics & GUARD_CF:
        if link_map is None:
            findings.append("GUARD_CF is set and no link map was given to check its table")
        else:
            import check_guard_table  # noqa: E402

            missing, total = check_guard_table.measure(image, link_map)
            if missing:
                findings.append(f"GUARD_CF is set but {len(missing)} of {total} pointed-at functions are not in its table")
    if image.extended_dll_characteristics() & CET_COMPAT:
        findings.append("CETCOMPAT is set, which this build has not shown it can keep")

    for section in image.sections:
        flags = section.characteristics
        if flags & SECTION_WRITE and flags & SECTION_EXECUTE:
            findings.append(f"section {section.name} is writable and executable")
        if flags & SECTION_SHARED:
            findings.append(f"section {section.name} is shared")

    allowed_names = {name.lower() for name in allowed.split(",") if name}
    imports = image.imported_dlls()
    for name in imports:
        if name.lower() not in allowed_names:
            findings.append(f"imports {name}, which is not one of {allowed}")

    # The SEH chain's head is fs:[0]: NO_SEH is a promise that no code registers a handler there.
    if bits == 32:
        disassembly = subprocess.run([objdump, "-d", path], check=True, capture_output=True, text=True,
                                     env=dict(os.environ, LC_ALL="C")).stdout
        uses = [line.strip() for line in disassembly.splitlines() if re.search(r"%fs:(0x0|0)\b(?!\()", line)]
        for line in uses[:10]:
            findings.append(f"uses the SEH chain: {line}")
        if len(uses) > 10:
            findings.append(f"... and {len(uses) - 10} more uses of fs:[0]")

    summary = (f"{os.path.basename(path)}: load config {LOAD_CONFIG_SIZE[bits]:#x}, default cookie, "
               f"characteristics {characteristics:#06x}, imports {', '.join(imports)}")
    return findings, summary


def main():
    arguments = sys.argv[1:]
    options = {}
    while arguments and arguments[0] in ("--list", "--shipped", "--test-imports"):
        options[arguments[0]] = arguments[1]
        arguments = arguments[2:]
    if "--list" in options:
        with open(options["--list"], encoding="utf-8") as listed:
            paths = [line.strip() for line in listed if line.strip()]
        objdump, allowed = arguments
    else:
        paths, objdump, allowed = [arguments[0]], arguments[1], arguments[2]
    shipped = {name.lower() for name in options.get("--shipped", "").split(",") if name}
    # A test program may import the project's own DLLs and what its test needs beside the system's.
    test_allowed = ",".join([allowed, options.get("--test-imports", "")] +
                            [os.path.basename(path) for path in paths if path.lower().endswith(".dll")])
    failed = 0
    for path in paths:
        is_shipped = not shipped or os.path.basename(path).lower() in shipped
        findings, summary = check(path, objdump, allowed if is_shipped else test_allowed)
        for finding in findings:
            print(f"{path}: {finding}")
        if findings:
            failed += 1
        else:
            print(summary)
    print(f"{len(paths) - failed} of {len(paths)} binaries hardened")
    return 1 if failed or not paths else 0


if __name__ == "__main__":
    sys.exit(main())
