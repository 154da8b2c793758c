#!/usr/bin/env python3
"""The identities by which a debugger or a symbol server finds what belongs to a Windows binary.

    pe_identity.py LLVM_BIN_DIR --pdb BINARY     prints "<PDB name> <GUID><age>": the folder that a symbol
                                                 server keeps the binary's PDB in, <PDB name>/<GUID><age>/
    pe_identity.py LLVM_BIN_DIR --image BINARY   prints "<TimeDateStamp><SizeOfImage>" (%08X%x): the folder that
                                                 a symbol server keeps the binary itself in, <name>/<key>/<name>

Read from the binary's headers with llvm-readobj, in the C locale. Importable: codeview_record, image_key.
"""
import os
import re
import subprocess
import sys


def fail(message):
    sys.exit(f"pe_identity: {message}")


def run(*command):
    environment = dict(os.environ, LC_ALL="C")
    environment.pop("LANGUAGE", None)
    result = subprocess.run(command, capture_output=True, text=True, env=environment)
    if result.returncode != 0:
        fail(f"{' '.join(command)} failed: {result.stderr.strip()}")
    return result.stdout


def codeview_record(llvm, binary):
    """(PDB file name, GUID as a symbol server writes it, age) from the binary's debug directory."""
    dump = run(f"{llvm}/llvm-readobj", "--coff-debug-directory", binary)
    guid = re.search(r"PDBGUID: \(([0-9A-F ]+)\)", dump)
    age = re.search(r"PDBAge: (\d+)", dump)
    name = re.search(r"PDBFileName: (.*)", dump)
    if not (guid and age and name):
        fail(f"{binary} has no CodeView debug record:\n{dump}")
    raw = bytes.fromhex(guid.group(1))
    # The GUID's first three fields are stored little-endian.
    text = (raw[3::-1] + raw[5:3:-1] + raw[7:5:-1] + raw[8:]).hex().upper()
    return name.group(1).strip(), text, int(age.group(1))


def image_key(llvm, binary):
    """The COFF header's TimeDateStamp (8 hex digits) followed by the optional header's SizeOfImage (hex)."""
    dump = run(f"{llvm}/llvm-readobj", "--file-headers", binary)
    stamp = re.search(r"TimeDateStamp: .*\(0x([0-9A-Fa-f]+)\)", dump)
    size = re.search(r"SizeOfImage: (\d+)", dump)
    if not (stamp and size):
        fail(f"{binary} has no TimeDateStamp or SizeOfImage:\n{dump}")
    return f"{int(stamp.group(1), 16):08X}{int(size.group(1)):x}"


def main():
    if len(sys.argv) != 4 or sys.argv[2] not in ("--pdb", "--image"):
        sys.exit(__doc__)
    llvm, request, binary = sys.argv[1:]
    if request == "--pdb":
        name, guid, age = codeview_record(llvm, binary)
        print(f"{name} {guid}{age:X}")
    else:
        print(image_key(llvm, binary))


if __name__ == "__main__":
    main()
