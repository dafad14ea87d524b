#!/usr/bin/env python3
"""Runs compare_results.py with a tolerance on pairs of small result files
that differ in one value and checks which pairs it lets pass."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "compare_results.py")
TOLERANCE = "1e-9"


def result_file(folder, name, value):
    """A result file of two channels and two rows; `value` is the last one."""
    path = os.path.join(folder, name)
    with open(path, "w", encoding="latin-1") as f:
        f.write("INFO ( 1,:) = [\n' \"t\"'];\n\n"
                "DATA = [\n"
                "  0.00000000000000000E+000  1.00000000000000000E+000\n"
                f"  1.00000000000000000E-001  {value:>24}\n"
                "];\n")
    return path


class NumbersWithinTolerance(unittest.TestCase):
    # (what, reference value, other value, largest difference reported when
    # the pair passes, or None when it must be refused)
    CASES = [
        ("finite against nan", "1.25000000000000000E+000", "nan", None),
        ("nan against finite", "nan", "1.25000000000000000E+000", None),
        ("finite against inf", "1.25000000000000000E+000", "inf", None),
        ("finite against -inf", "1.25000000000000000E+000", "-inf", None),
        ("inf against -inf", "inf", "-inf", None),
        ("nan against -nan", "nan", "-nan", None),
        ("nan against nan", "nan", "nan", "0"),
        ("-inf against -inf", "-inf", "-inf", "0"),
        ("within the tolerance", "1.25000000000000000E+000", "1.25000000012500000E+000", "1e-10"),
        ("beyond the tolerance", "1.25000000000000000E+000", "1.25000000250000000E+000", None),
        ("beyond the tolerance near zero", "0.00000000000000000E+000",
         "2.00000000000000000E-009", None),
    ]

    def test_each_pair(self):
        with tempfile.TemporaryDirectory() as folder:
            for what, reference, other, largest in self.CASES:
                with self.subTest(what):
                    run = subprocess.run(
                        [sys.executable, SCRIPT, "--tolerance", TOLERANCE,
                         result_file(folder, "reference.dat", reference),
                         result_file(folder, "other.dat", other)],
                        capture_output=True, text=True, check=False)
                    if largest is not None:
                        self.assertEqual(run.returncode, 0, run.stderr)
                        self.assertIn(f"largest relative difference {largest} ", run.stdout)
                    else:
                        self.assertEqual(run.returncode, 1, run.stdout)
                        # A refusal names the value, not a crash of the script.
                        self.assertIn("row 2, column 2:", run.stderr)


if __name__ == "__main__":
    unittest.main()
