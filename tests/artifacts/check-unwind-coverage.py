#!/usr/bin/env python3
"""Checks from lld's link map that a Windows binary kept the unwind data of every C++ runtime function it links.

    check-unwind-coverage.py MAP x64|x86 OBJDUMP ARCHIVE

ARCHIVE is the C++ runtime as shipped (the MinGW-w64 GCC libstdc++.a). Its objects put many functions (the
template functions among them) in sections of their own, .text$<fn>, with the unwind data in a COMDAT section
.pdata$<fn> (x64) or .eh_frame$<fn> (x86). A linker that keeps the first and drops the second builds a binary
in which an exception thrown through <fn> crashes the process or ends in std::terminate. Every .text$<fn> that
the map shows taken from a member of ARCHIVE that has such an unwind section for <fn> must come with that
section from the same member. Prints the count checked, and each function whose unwind data is missing.
"""
import collections
import re
import subprocess
import sys

UNWIND = {"x64": ".pdata", "x86": ".eh_frame"}
# "<address> <size> <align>         <file>:(<section>$<function>)": an input section line of lld's map.
INPUT = re.compile(r"^[0-9a-f]+ [0-9a-f]+ +\d+ +(\S.*):\((\.[^()$]+)\$(.+)\)$")


def unwind_sections(objdump, archive, unwind):
    """{member: functions whose unwind data has a section of its own} from the section headers of ARCHIVE."""
    listing = subprocess.run([objdump, "-h", archive], check=True, capture_output=True, text=True).stdout
    sections = collections.defaultdict(set)
    member = None
    prefix = unwind + "$"
    for line in listing.splitlines():
        heading = re.match(r"^(\S+):\s+file format ", line)
        if heading:
            member = heading.group(1)
            continue
        fields = line.split()
        if member and len(fields) > 1 and fields[0].isdigit() and fields[1].startswith(prefix):
            sections[member].add(fields[1][len(prefix):])
    return sections


def main():
    if len(sys.argv) != 5 or sys.argv[2] not in UNWIND:
        sys.exit(__doc__)
    map_path, arch, objdump, archive = sys.argv[1:]
    unwind = UNWIND[arch]
    expected = unwind_sections(objdump, archive, unwind)
    code = collections.defaultdict(set)
    kept = collections.defaultdict(set)
    with open(map_path, encoding="utf-8", errors="replace") as map_file:
        for line in map_file:
            match = INPUT.match(line.rstrip("\n"))
            if not match:
                continue
            member, section, function = match.groups()
            if section == ".text" and function in expected.get(member, ()):
                code[member].add(function)
            elif section == unwind:
                kept[member].add(function)
    checked = sum(len(functions) for functions in code.values())
    missing = sorted(f"{member}: .text${function} without {unwind}${function}"
                     for member, functions in code.items() for function in functions - kept[member])
    for line in missing:
        print(line)
    if checked == 0:
        print(f"{map_path}: no function of {archive} with unwind data of its own: not what this check reads")
        return 1
    print(f"{map_path}: {checked} functions of the C++ runtime with unwind data of their own, {len(missing)} "
          f"without it")
    return 1 if missing else 0


sys.exit(main())
