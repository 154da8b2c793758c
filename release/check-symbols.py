#!/usr/bin/env python3
"""Checks a Windows binary against its PDB, as a debugger meets them.

    check-symbols.py LLVM_BIN_DIR BINARY PDB [FUNCTION=FILE ...]

- The binary's CodeView debug record names the PDB by its file name alone (no folder), and carries the GUID
  and age that the PDB itself gives.
- With a copy of the PDB beside a copy of the binary, an address in the middle of each FUNCTION (a procedure
  the PDB lists by that exact name) resolves, through llvm-symbolizer, to FUNCTION in FILE (the name the PDB
  gives the source: /tarsel_hollin/<path in the project>) at a line above 0; without the PDB it resolves to
  nothing, so what resolved came from the PDB.
Prints one line per binary: its PDB's name, GUID and age, and each function resolved. Every tool's output is
read in the C locale.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from pe_identity import codeview_record  # noqa: E402


def fail(message):
    sys.exit(f"check-symbols: {message}")


def environment():
    copy = dict(os.environ, LC_ALL="C")
    copy.pop("LANGUAGE", None)
    return copy


def run(*command):
    result = subprocess.run(command, capture_output=True, text=True, env=environment())
    if result.returncode != 0:
        fail(f"{' '.join(command)} failed: {result.stderr.strip()}")
    return result.stdout


def pdb_identity(llvm, pdb):
    summary = run(f"{llvm}/llvm-pdbutil", "dump", "-summary", pdb)
    guid = re.search(r"GUID: \{([0-9A-F-]+)\}", summary)
    age = re.search(r"Age: (\d+)", summary)
    if not (guid and age):
        fail(f"llvm-pdbutil gives no GUID and age for {pdb}:\n{summary}")
    return guid.group(1).replace("-", ""), int(age.group(1))


def middle_of(llvm, binary, pdb, function):
    """The address (relative to the image) of the middle of FUNCTION, from the PDB's procedure record."""
    symbols = run(f"{llvm}/llvm-pdbutil", "dump", "-symbols", pdb)
    match = re.search(r"S_[GL]PROC32 \[size = \d+\] `" + re.escape(function) +
                      r"`\n\s+parent = \d+, end = \d+, addr = (\d+):(\d+), code size = (\d+)", symbols)
    if not match:
        fail(f"{pdb} lists no procedure {function}")
    section, offset, size = (int(value) for value in match.groups())
    headers = run(f"{llvm}/llvm-readobj", "--sections", binary)
    addresses = [int(value, 16) for value in re.findall(r"VirtualAddress: 0x([0-9A-F]+)", headers)]
    return addresses[section - 1] + offset + size // 2


def symbolize(llvm, binary, address):
    """The frames (function, file, line) that llvm-symbolizer gives the address, innermost first."""
    result = subprocess.run([f"{llvm}/llvm-symbolizer", f"--obj={binary}", "--relative-address", hex(address)],
                            capture_output=True, text=True, env=environment())
    lines = result.stdout.strip().splitlines()
    frames = []
    for name, place in zip(lines[::2], lines[1::2]):
        file, line = re.match(r"^(.*):(\d+):\d+$", place).groups()
        if name.startswith("_Z"):
            # llvm-symbolizer 14 leaves the names of a 32-bit binary mangled.
            name = run(f"{llvm}/llvm-cxxfilt", name).strip()
        frames.append((name, file, int(line)))
    return frames


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    llvm, binary, pdb = sys.argv[1:4]
    name, guid, age = codeview_record(llvm, binary)
    if name != os.path.basename(pdb) or "/" in name or "\\" in name:
        fail(f"{binary} names its PDB [{name}], expected [{os.path.basename(pdb)}] without a folder")
    pdb_guid, pdb_age = pdb_identity(llvm, pdb)
    if (pdb_guid, pdb_age) != (guid, age):
        fail(f"{binary} names the PDB {guid} age {age}; {pdb} is {pdb_guid} age {pdb_age}")
    report = [f"{os.path.basename(binary)}: {name} {guid} age {age}"]
    with tempfile.TemporaryDirectory() as folder:
        copy = os.path.join(folder, os.path.basename(binary))
        shutil.copy(binary, copy)
        for request in sys.argv[4:]:
            function, file = request.split("=", 1)
            address = middle_of(llvm, binary, pdb, function)
            without = symbolize(llvm, copy, address)
            if any(frame[0] != "??" for frame in without):
                fail(f"{hex(address)} resolves without the PDB, to {without}: the check would not show the PDB")
            shutil.copy(pdb, os.path.join(folder, name))
            frames = symbolize(llvm, copy, address)
            os.remove(os.path.join(folder, name))
            # A C++ function comes with its parameter list.
            outer = frames[-1][0].split("(")[0] if frames else None
            if outer != function or frames[-1][1] != file or frames[-1][2] <= 0:
                fail(f"{hex(address)}, in the middle of {function}, resolves to {frames}; expected {function} in {file}")
            report.append(f"{hex(address)} -> {function} {file}:{frames[-1][2]}")
    print(", ".join(report))


main()
