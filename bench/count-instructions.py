#!/usr/bin/env python3
"""Instructions per product of whole native sessions, counted by callgrind: the library against the two
floors. On a shared virtual machine the timings move by a fifth from run to run; these counts do not move, so
they judge a change of a few percent that the timings cannot. They count work, not time: cache misses, page
faults and the kernel's own work are not in them.

  count-instructions.py BENCH REPORT [--sizes=100,10000,100000] [--rounds=2]

BENCH is hollin_bench; REPORT the Markdown file to write. Each side runs alone (hollin_bench --profile) and
only its sessions are counted (Bench::Run), with every symbol bound at load so that no session pays for the
dynamic linker's first binding.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

SIDES = (("library", "library"), ("floor1", "floor 1"), ("floor2", "floor 2"))


def count(bench, side, products, rounds, scratch):
    out = os.path.join(scratch, f"{side}-{products}.out")
    command = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
               "--toggle-collect=hollin::bench::Bench::Run*", bench, f"--profile={side}",
               f"--sizes={products}", f"--rounds={rounds}"]
    run = subprocess.run(command, env=dict(os.environ, LD_BIND_NOW="1"), capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"count-instructions: {side} at {products} products failed:\n{run.stderr[-2000:]}")
    with open(out) as data:
        totals = [line for line in data if line.startswith(("totals:", "summary:"))]
    if not totals:
        sys.exit(f"count-instructions: no totals in {out}")
    instructions = int(totals[-1].split()[1])
    if instructions == 0:
        sys.exit(f"count-instructions: nothing counted for {side} at {products} products (Bench::Run not seen)")
    return instructions / (products * rounds)


def spaced(n):
    return f"{n:,.0f}".replace(",", " ")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bench")
    parser.add_argument("report")
    parser.add_argument("--sizes", default="100,10000,100000")
    parser.add_argument("--rounds", type=int, default=2)
    args = parser.parse_args()
    sizes = [int(size) for size in args.sizes.split(",")]
    lines = ["Instructions per product of whole native sessions (callgrind, "
             f"{args.rounds} sessions of each side at each size, only the sessions counted):", "",
             "| products | library | floor 1 | floor 2 | library / floor 2 | library - floor 2 |",
             "|---:|---:|---:|---:|---:|---:|"]
    with tempfile.TemporaryDirectory() as scratch:
        for products in sizes:
            counts = {side: count(args.bench, side, products, args.rounds, scratch) for side, _ in SIDES}
            library, floor2 = counts["library"], counts["floor2"]
            lines.append(f"| {spaced(products)} | {spaced(library)} | {spaced(counts['floor1'])} | {spaced(floor2)} "
                         f"| {library / floor2:.3f} | {spaced(library - floor2)} |")
            print(lines[-1], flush=True)
    with open(args.report, "w") as report:
        report.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
