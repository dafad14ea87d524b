#!/usr/bin/env python3
"""Checks that the export-table generator rejects malformed rows with the
row's place in the message, and writes every output for a good table."""

import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import gen_exports  # noqa: E402


def generate(table_text, name="sample"):
    with tempfile.TemporaryDirectory() as tmp:
        table = os.path.join(tmp, "family.tbl")
        with open(table, "w", encoding="utf-8") as f:
            f.write(table_text)
        gen_exports.main(["gen_exports.py", "--name", name, tmp, table])
        out = {}
        for file in os.listdir(tmp):
            with open(os.path.join(tmp, file), encoding="utf-8") as f:
                out[file] = f.read()
        return out


class RejectsMalformedRows(unittest.TestCase):
    CASES = {
        "too few columns": "A_b | callee | call | A | b | -\n",
        "unknown pops": "A_b | stdcall | call | A | b | - | void\n",
        "unknown kind": "A_b | callee | method | A | b | - | void\n",
        "unknown argument": "A_b | callee | call | A | b | long | void\n",
        "unknown result": "A_b | callee | call | A | b | - | long\n",
        "untyped new": "A_b | callee | call | A | b | - | new\n",
        "null check on a number": "A_b | callee | call | A | b | i32! | void\n",
        "missing argument": "A_b | callee | expr | A | $0 + $2 | i32 | i32\n",
        "ignored argument used": "A_b | callee | sexpr | A | $1 | ign | i32\n",
        "bad check": "A_b | callee | call | A | b | i32 | void | between $1 0 2\n",
        "failure of a void export": "A_b | callee | call | A | b | str! | void | failure -1\n",
        "failure without value": "A_b | callee | call | A | b | i32 | i32 | failure\n",
        "bad name": "A-b | callee | call | A | b | - | void\n",
        "duplicate": "A_b | callee | call | A | b | - | void\nA_b | callee | call | A | c | - | void\n",
    }

    def test_each_case_names_its_row(self):
        for what, text in self.CASES.items():
            with self.subTest(what):
                with self.assertRaises(gen_exports.TableError) as raised:
                    generate(text)
                self.assertIn("family.tbl:", str(raised.exception))


class WritesEveryOutput(unittest.TestCase):
    def test_outputs_follow_the_rows(self):
        out = generate(
            "@include <x.h>\n"
            "# comment\n"
            "X_a | callee | call | X | a | &Y!, i16 | bool | range $2 0 3 raise \"m\" \"X_a\"\n"
            "X_b | caller | custom | X | - | str | void\n"
            "X_c | callee | call | X | c | i32 | void | range $1 0 - raise \"n\" \"X_c\"\n"
            "X_d | callee | call | X | d | &Y! | i32 | failure -1\n"
            "X_e | callee | static | X | e | f64, ign, f32 | f64\n")
        # Callee-pops entries carry the bytes of their arguments on the
        # 32-bit stack: the handle and every word 4, a double 8.
        self.assertEqual(out["sample.exports"].splitlines()[1:],
                         ["X_a@12", "X_b", "X_c@8", "X_d@8", "X_e@16"])
        api = out["sample_api.h"]
        self.assertIn("int32_t CALLEE_POPS X_a(X* a0, Y* a1, int32_t a2);", api)
        self.assertIn("void CALLER_POPS X_b(const char* a1);", api)
        body = out["gen_family.cpp"]
        self.assertIn("#include <x.h>", body)
        self.assertIn('#include "sample_api.h"', body)
        self.assertIn("if (a1 == nullptr) return 0;", body)
        self.assertIn('if (a2 < 0 || a2 > 3) scenebridge::raiseWrapperException("m", "X_a");', body)
        self.assertIn('if (a1 < 0) scenebridge::raiseWrapperException("n", "X_c");', body, "no upper bound")
        self.assertIn("return static_cast<int32_t>(self_->a(*a1, static_cast<short>(a2)));", body)
        self.assertNotIn("X_b(", body, "custom rows get no generated body")
        self.assertIn("if (a1 == nullptr) return -1;", body, "the row's own failure result")
        manifest = out["sample_manifest.tsv"].splitlines()
        self.assertEqual(manifest[1].split("\t"),
                         ["X_a", "callee", "call", "X", "a", "&Y!,i16", "bool", "i(ppi)"])


if __name__ == "__main__":
    unittest.main()
