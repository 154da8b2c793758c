#!/usr/bin/env python3
"""Where the shipped DLL's sessions spend their time under Wine, beside floor 2's: perf samples of each side run
alone (hollin_dll_bench --profile), each sample put down to a function, and the two sides side by side.

  profile-dll.py [--preset=windows-x64] [--pairs=3] [--products=10000] [--rounds=30] [--frequency=5000] [--top=30]

Run from the project's root after ./dev build PRESET (or ./dev bench) and ./dev wine-start; it needs perf and
the right to use it (kernel.perf_event_paranoid 2 allows a process of one's own). perf cannot read the symbols of
Windows images, so they are found here: Wine's own DLLs by their exported functions (the nearest export below a
sample, which names an unexported function by the export before it), ours (the program, the stand-in and the
library, which Wine maps where perf sees no file) by llvm-symbolizer and their PDBs. The counts are samples of
the whole process, data generation included, which is the same for both sides.

Each side runs in a process of its own, `pairs` times in turn, and the counts are summed. The database library's
look-ups, which take most of both sides' time, wait on memory: from one process to the next the same look-ups
took up to 40 % more or fewer samples, either way round, so one pair of runs tells little beyond the library's
own functions.
"""
import argparse
import bisect
import collections
import os
import re
import subprocess
import sys
import tempfile

READOBJ = "llvm-readobj-14"
SYMBOLIZER = "llvm-symbolizer-14"


def image(path):
    """(preferred base, size of the image, [(rva, name)] of the exports in code), from the image's headers."""
    out = subprocess.run([READOBJ, "--file-headers", "--sections", "--coff-exports", path], capture_output=True,
                         text=True, check=True).stdout
    base = int(re.search(r"ImageBase: (0x[0-9A-F]+)", out).group(1), 16)
    size = int(re.search(r"SizeOfImage: (\d+)", out).group(1))
    code = [(int(m.group(2), 16), int(m.group(2), 16) + int(m.group(1), 16))
            for m in re.finditer(r"Name: \.text.*?VirtualSize: (0x[0-9A-F]+)\s+VirtualAddress: (0x[0-9A-F]+)", out,
                                 re.S)]
    exports = sorted((int(m.group(2), 16), m.group(1)) for m in re.finditer(r"Name: (\S+)\s+RVA: (0x[0-9A-F]+)", out)
                     if any(start <= int(m.group(2), 16) < end for start, end in code))
    return base, size, [rva for rva, _ in exports], [name for _, name in exports]


class Ours:
    """One of our images: where it lies in the process, and its functions by llvm-symbolizer."""

    def __init__(self, label, path, loaded_at=None):
        self.label, self.path = label, path
        self.base, size, _, _ = image(path)
        self.start = loaded_at if loaded_at is not None else self.base
        self.end = self.start + size

    def names(self, addresses):
        # At the preferred base, where the PDB's addresses are.
        query = [hex(a - self.start + self.base) for a in addresses]
        out = subprocess.run([SYMBOLIZER, f"--obj={self.path}", "--no-inlines"] + query, capture_output=True,
                             text=True, check=True).stdout
        found = out.strip().split("\n\n")
        return {a: re.sub(r"<.*>", "<>", f.split("\n")[0]) for a, f in zip(addresses, found)}


def record(wine, program, side, args, scratch):
    data = os.path.join(scratch, f"{side}.data")
    run = subprocess.run(["perf", "record", "-q", "-F", str(args.frequency), "-o", data, wine, program,
                          f"--profile={side}", f"--sizes={args.products}", f"--rounds={args.rounds}"],
                         capture_output=True, text=True)
    said = re.search(r"the library at (0x[0-9a-f]+)", run.stdout)
    if run.returncode != 0 or said is None:
        sys.exit(f"profile-dll: the {side} run failed:\n{run.stdout[-1000:]}{run.stderr[-2000:]}")
    print(run.stdout.strip(), file=sys.stderr)
    return data, int(said.group(1), 16)


def attribute(data, ours):
    """Samples per function."""
    out = subprocess.run(["perf", "script", "-i", data, "-F", "ip,dso"], capture_output=True, text=True,
                         check=True).stdout
    counts = collections.Counter()
    pending = collections.defaultdict(list)
    wine_images = {}
    for line in out.splitlines():
        fields = line.split(None, 1)
        if len(fields) < 2:
            continue
        ip, dso = int(fields[0], 16), fields[1].strip().strip("()")
        mine = next((o for o in ours if o.start <= ip < o.end), None)
        if mine is not None:
            pending[mine].append(ip)
        elif dso.lower().endswith((".dll", ".exe", ".drv")) and os.path.exists(dso):
            if dso not in wine_images:
                wine_images[dso] = image(dso)
            base, _, rvas, names = wine_images[dso]
            i = bisect.bisect_right(rvas, ip - base if ip >= base else ip) - 1
            counts[f"{os.path.basename(dso)}: {names[i] if i >= 0 else '?'}"] += 1
        else:
            counts[os.path.basename(dso) or "?"] += 1
    for mine, ips in pending.items():
        names = mine.names(sorted(set(ips)))
        for ip in ips:
            counts[f"{mine.label}: {names[ip][:100]}"] += 1
    return counts


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--preset", default="windows-x64", choices=("windows-x64", "windows-x86"))
    parser.add_argument("--products", type=int, default=10000)
    parser.add_argument("--pairs", type=int, default=3)
    parser.add_argument("--rounds", type=int, default=30)
    parser.add_argument("--frequency", type=int, default=5000)
    parser.add_argument("--top", type=int, default=30)
    args = parser.parse_args()
    build = os.path.join("build", args.preset)
    wine = subprocess.run(["bash", "-c", f". cmake/wine.sh && wine_binary {args.preset}"], capture_output=True,
                          text=True, check=True).stdout.strip()
    program = os.path.join(build, "bench", "hollin_dll_bench.exe")
    sides = {"library": collections.Counter(), "floor2": collections.Counter()}
    # Where Wine puts them: the program and the stand-in at their preferred bases, the library where it says.
    fixed = [Ours("program", program), Ours("stand-in", os.path.join(build, "kiln_standin", "tarsel_kiln.dll"))]
    with tempfile.TemporaryDirectory() as scratch:
        for pair in range(args.pairs):
            for side in ("library", "floor2") if pair % 2 == 0 else ("floor2", "library"):
                data, library_base = record(wine, program, side, args, scratch)
                loaded = Ours("library", os.path.join(build, "session", "tarsel_hollin.dll"), library_base)
                sides[side] += attribute(data, fixed + [loaded])
    library, floor = sides["library"], sides["floor2"]
    print(f"samples: library {sum(library.values())}, floor 2 {sum(floor.values())}\n")
    print("| library | floor 2 | more | function |\n|---:|---:|---:|---|")
    names = sorted(set(library) | set(floor), key=lambda k: -abs(library[k] - floor[k]))
    for name in names[:args.top]:
        print(f"| {library[name]} | {floor[name]} | {library[name] - floor[name]:+d} | {name} |")


if __name__ == "__main__":
    main()
