#!/usr/bin/env python3
"""The manifest checker refuses every bad line, naming it, and accepts good ones.

Usage: manifest_checker_test.py TOOL
"""

import os
import subprocess
import sys
import tempfile
import unittest

TOOL = None

# (what, manifest text, line the error names or None when accepted, words in the message)
# Files named in the cases: a.bin and b.bin (4 bytes), empty.bin (0 bytes).
CASES = [
    ("good tables in order", "[full-edition]\nx.bin\ta.bin\n[online]\nd\\y.bin\tb.bin\n"
     "[pack-entries]\ntexs\\z.tex\ta.bin\n", None, ""),
    ("absent sections are empty tables", "# only pack entries\n\n[pack-entries]\nhqwavs\\z.wav\ta.bin\n", None, ""),
    ("CRLF lines", "[online]\r\nd\\y.bin\tb.bin\r\n", None, ""),
    ("44 characters fit", "[online]\n" + "d\\" + "n" * 42 + "\ta.bin\n", None, ""),
    ("missing file", "[full-edition]\nx.bin\ta.bin\ny.bin\tnone.bin\n", 3, "not found"),
    ("empty file", "[full-edition]\n\nx.bin\tempty.bin\n", 3, "empty"),
    ("drive", "[full-edition]\nC:\\x.bin\ta.bin\n", 2, "drive"),
    ("leading backslash", "[full-edition]\n\\x.bin\ta.bin\n", 2, "starts with a backslash"),
    ("trailing backslash", "[full-edition]\nd\\\ta.bin\n", 2, "ends with a backslash"),
    ("forward slash", "[online]\nd/x.bin\ta.bin\n", 2, "forward slash"),
    ("parent folder", "[online]\nd\\..\\..\\x.bin\ta.bin\n", 2, "'..'"),
    ("current folder", "[online]\n.\\x.bin\ta.bin\n", 2, "'.'"),
    ("empty component", "[online]\nd\\\\x.bin\ta.bin\n", 2, "two backslashes"),
    ("non-ASCII", "[online]\nd\\canci\u00f3n.ogg\ta.bin\n", 2, "ASCII"),
    ("control character", "[online]\nd\\x\x01.bin\ta.bin\n", 2, "ASCII"),
    ("45 characters", "[online]\n" + "d\\" + "n" * 43 + "\ta.bin\n", 2, "longer than 44"),
    ("duplicate whatever the case", "[online]\nD\\X.bin\ta.bin\nq.bin\ta.bin\nd\\x.BIN\tb.bin\n", 4,
     "duplicate"),
    ("a file that is another's folder", "[full-edition]\nd\ta.bin\nd\\x.bin\tb.bin\n", 3, "as a file"),
    ("pack entry at the root", "[pack-entries]\nz.tex\ta.bin\n", 2, "exactly one folder level"),
    ("pack entry two levels down", "[pack-entries]\ntexs\\a\\z.tex\ta.bin\n", 2, "exactly one folder level"),
    ("no source", "[online]\nx.bin\n", 2, "NAME<TAB>SOURCE"),
    ("a source path that CMake would split", "[online]\nx.bin\ta;b.bin\n", 2, "';'"),
    ("entry before any section", "x.bin\ta.bin\n", 1, "outside a table"),
    ("unknown section", "[full]\nx.bin\ta.bin\n", 1, "unknown section"),
    ("sections out of order", "[online]\nx.bin\ta.bin\n[full-edition]\ny.bin\ta.bin\n", 3, "order"),
    ("section twice", "[online]\nx.bin\ta.bin\n[online]\ny.bin\ta.bin\n", 3, "twice"),
]


class ManifestChecker(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        for name, data in (("a.bin", b"abcd"), ("b.bin", b"efgh"), ("empty.bin", b"")):
            with open(os.path.join(self.dir.name, name), "wb") as f:
                f.write(data)

    def tearDown(self):
        self.dir.cleanup()

    def check(self, text):
        manifest = os.path.join(self.dir.name, "manifest.txt")
        with open(manifest, "w", encoding="utf-8", newline="") as f:
            f.write(text)
        run = subprocess.run([sys.executable, TOOL, "check", manifest], capture_output=True, text=True)
        return manifest, run

    def test_cases(self):
        for what, text, line, words in CASES:
            with self.subTest(what):
                manifest, run = self.check(text)
                if line is None:
                    self.assertEqual(run.returncode, 0, run.stderr)
                    self.assertEqual(run.stderr, "")
                else:
                    self.assertEqual(run.returncode, 1, "accepted a bad manifest")
                    self.assertIn("%s:%d: error:" % (manifest, line), run.stderr)
                    self.assertIn(words, run.stderr)

    def test_every_bad_line_is_named(self):
        manifest, run = self.check("[online]\n/x\ta.bin\nok.bin\ta.bin\ny\\\ta.bin\n")
        self.assertEqual(run.returncode, 1)
        self.assertIn(manifest + ":2:", run.stderr)
        self.assertIn(manifest + ":4:", run.stderr)
        self.assertNotIn(manifest + ":3:", run.stderr)


if __name__ == "__main__":
    TOOL = sys.argv.pop(1)
    unittest.main()
