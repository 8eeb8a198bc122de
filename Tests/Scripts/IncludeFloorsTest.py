#!/usr/bin/env python3
"""The include check of the game layer (scripts/check-include-floors.py) on small trees of its own:
what it lets through, what it refuses and how it names the fault, and a table it cannot read.

  IncludeFloorsTest.py <scripts folder>
"""

import contextlib
import importlib.util
import io
import os
import sys
import tempfile
import unittest

SCRIPTS = None

TABLE = """\
floor low
Low/
Top.h
# a header of the high folder that the low floor may include
High/Plain.h
floor high
High/
floor higher
Higher/
allow
High/Owner.cpp  Higher/Owned.h
"""


# A legal tree that every row of TABLE places something of.
BASE = {
    "Sources/Top.h": "#pragma once\n",
    "Sources/Low/A.h": '#include "Zelk2/Top.h"\n#include "Zelk2/High/Plain.h"\n',
    "Sources/High/Plain.h": "",
    "Sources/High/Owner.cpp": '#include "Zelk2/Higher/Owned.h"\n',
    "Sources/Higher/Owned.h": "",
}


def load_check():
    spec = importlib.util.spec_from_file_location("check_include_floors", os.path.join(SCRIPTS, "check-include-floors.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class IncludeFloorsTest(unittest.TestCase):
    def run_check(self, files, table=TABLE, listing=False):
        """Writes BASE with `files` (path: text, or None for no such file) over it under a fresh folder
        and runs the check on it: (exit code, errors, output)."""
        with tempfile.TemporaryDirectory() as root:
            for path, text in {**BASE, **files}.items():
                if text is None:
                    continue
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as out:
                    out.write(text)
            table_path = os.path.join(root, "floors.txt")
            with open(table_path, "w", encoding="utf-8") as out:
                out.write(table)
            errors, output = io.StringIO(), io.StringIO()
            args = (["--list"] if listing else []) + [os.path.join(root, "Sources"), table_path]
            with contextlib.redirect_stderr(errors), contextlib.redirect_stdout(output):
                code = load_check().main(args)
            return code, errors.getvalue(), output.getvalue()

    def test_includes_down_the_floors_or_beside_pass(self):
        code, errors, _ = self.run_check({
            "Sources/High/B.cpp": '#include "Zelk2/Low/A.h"\n#include "Zelk2/High/Plain.h"\n#include <vector>\n#include "Vorn/Base/X.h"\n',
            "Sources/Higher/C.cpp": '#include "Zelk2/High/B.h"\n#include "../Low/A.h"\n',
        })
        self.assertEqual(code, 0, errors)
        self.assertEqual(errors, "")

    def test_faults_are_named_with_their_file_and_line(self):
        cases = [
            ("an include of a higher floor",
             {"Sources/Low/B.cpp": '#include "Zelk2/Low/A.h"\n  #  include "Zelk2/High/B.h"\n'},
             "Low/B.cpp:2: includes High/B.h of floor 'high' from floor 'low'"),
            ("an allowed pair with another includer",
             {"Sources/High/Other.cpp": '#include "Zelk2/Higher/Owned.h"\n'},
             "High/Other.cpp:1: includes Higher/Owned.h of floor 'higher' from floor 'high'"),
            ("an allow row no include needs any more",
             {"Sources/High/Owner.cpp": '#include "Zelk2/High/Plain.h"\n'},
             "floors.txt:11: no include of Higher/Owned.h by High/Owner.cpp is left; remove the row"),
            ("a row that places nothing",
             {"Sources/Low/A.h": '#pragma once\n', "Sources/High/Plain.h": None},
             "floors.txt:5: 'High/Plain.h' places no file and no included header; remove the row"),
            ("a file on no floor",
             {"Sources/Elsewhere/D.h": ""},
             "Elsewhere/D.h: stands on no floor"),
            ("an include of a header on no floor",
             {"Sources/Low/B.cpp": '#include "Zelk2/Generated/Table.h"\n'},
             "Low/B.cpp:1: includes Generated/Table.h, which stands on no floor"),
            ("an include written from the file's own folder",
             {"Sources/Low/B.cpp": '#include "../High/B.h"\n', "Sources/High/B.h": ""},
             "Low/B.cpp:1: includes High/B.h of floor 'high' from floor 'low'"),
        ]
        for name, files, fault in cases:
            with self.subTest(name):
                code, errors, _ = self.run_check(files)
                self.assertEqual(code, 1)
                self.assertIn(fault, errors)
                self.assertEqual(errors.count("error:"), 1, errors)

    def test_the_listing_counts_every_upward_include(self):
        code, _, output = self.run_check({"Sources/Low/B.cpp": '#include "Zelk2/Higher/C.h"\n'}, listing=True)
        self.assertEqual(code, 1)
        self.assertIn("allowed  High/Owner.cpp:1 -> Higher/Owned.h (high -> higher)", output)
        self.assertIn("UPWARD   Low/B.cpp:1 -> Higher/C.h (low -> higher)", output)
        self.assertIn("2 upward includes, 1 of them allowed", output)

    def test_a_table_it_cannot_read_stops_it(self):
        cases = [
            ("a row before any floor", "Low/\nfloor low\n", "a row before the first floor"),
            ("a floor named twice", "floor low\nfloor low\n", "each name once"),
            ("a path placed twice", "floor low\nLow/\nfloor high\nLow/\n", "'Low/' is placed twice"),
            ("an allow row of one path", "floor low\nLow/\nallow\nLow/A.cpp\n", "an allowed include is"),
        ]
        for name, table, fault in cases:
            with self.subTest(name):
                code, errors, _ = self.run_check({}, table=table)
                self.assertEqual(code, 2)
                self.assertIn(fault, errors)


if __name__ == "__main__":
    SCRIPTS = sys.argv.pop(1)
    sys.dont_write_bytecode = True
    unittest.main()
