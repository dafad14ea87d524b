#!/usr/bin/env python3
"""Compares two ASCII_IO result files of one experiment run on two builds.

    compare_results.py [--exact | --tolerance R] <reference> <other>

Everything up to the data block must be the same text. The data rows must
hold the same count of numbers; with --exact the files must be the same
bytes, else each pair of numbers may differ by R relative to the larger
magnitude (plus R absolute near zero); a nan or an infinity matches only the
same text. Exits 1 and names the first difference otherwise; prints the
largest relative difference found.
"""
import math
import sys


def split(path):
    with open(path, "rb") as f:
        text = f.read().decode("latin-1")
    head, sep, data = text.partition("DATA = [")
    if not sep:
        sys.exit(f"{path}: no data block")
    rows = [line.split() for line in data.replace("];", "").splitlines() if line.strip()]
    return text, head, rows


def main(argv):
    exact = False
    tolerance = 0.0
    args = argv[1:]
    if args and args[0] == "--exact":
        exact, args = True, args[1:]
    elif len(args) >= 2 and args[0] == "--tolerance":
        tolerance, args = float(args[1]), args[2:]
    if len(args) != 2:
        sys.exit(__doc__)
    ref_text, ref_head, ref_rows = split(args[0])
    text, head, rows = split(args[1])
    if exact:
        if ref_text != text:
            sys.exit("the files differ")
        print("identical")
        return 0
    if ref_head != head:
        sys.exit("the headers differ")
    if len(ref_rows) != len(rows):
        sys.exit(f"{len(ref_rows)} rows against {len(rows)}")
    largest = 0.0
    for r, (a_row, b_row) in enumerate(zip(ref_rows, rows), 1):
        if len(a_row) != len(b_row):
            sys.exit(f"row {r}: {len(a_row)} values against {len(b_row)}")
        for c, (a_text, b_text) in enumerate(zip(a_row, b_row), 1):
            a, b = float(a_text), float(b_text)
            if not (math.isfinite(a) and math.isfinite(b)):
                # Their difference is nan or infinite and says nothing.
                if a_text != b_text:
                    sys.exit(f"row {r}, column {c}: {a_text} against {b_text}")
                continue
            scale = max(abs(a), abs(b), 1.0)
            difference = abs(a - b) / scale
            largest = max(largest, difference)
            if difference > tolerance:
                sys.exit(f"row {r}, column {c}: {a!r} against {b!r}")
    print(f"largest relative difference {largest:.3g} (allowed {tolerance:g})")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
