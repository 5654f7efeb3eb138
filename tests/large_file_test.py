"""A file over 4 GiB is copied whole, with a title placed past 4 GiB.

Usage: large_file_test.py -- COMMAND...

The input is sparse: a few lines at the start, near 2 GiB and past 4 GiB,
zeros between them. It is copied once with an empty magnitude file and
once with a record for the element set at its end, so that both the whole
block copy and the line scan cross 2 and 4 GiB, where a 32-bit size or
offset would go wrong. The output is a real file, deleted afterwards.
Skipped when the disk holds less than 10 GiB free.
"""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tool_command  # noqa: E402
from tle_lines import element_set  # noqa: E402

ARGV = tool_command.parse(sys.argv)
GIB = 1 << 30
NEEDED = 10 * GIB
PIECES = [(0, b"HEAD\n"), (2 * GIB - 3, b"\nNEAR 2 GIB\n"),
          (4 * GIB + 100, b"\n" + element_set("00005", b"OLD"))]


class LargeFile(unittest.TestCase):
    def setUp(self):
        self._directory = tempfile.TemporaryDirectory(dir=os.getcwd())
        self.dir = self._directory.name
        if shutil.disk_usage(self.dir).free < NEEDED:
            self.skipTest("needs 10 GiB free on the disk of " + self.dir)
        with open(os.path.join(self.dir, "in.tle"), "wb") as file:
            for offset, data in PIECES:
                file.seek(offset)
                file.write(data)

    def tearDown(self):
        self._directory.cleanup()

    def run_with(self, records):
        with open(os.path.join(self.dir, "in.mag"), "wb") as file:
            file.write(records)
        done = tool_command.run(["in.tle", "out.tle", "in.mag"], cwd=self.dir, timeout=1800)
        self.assertEqual((0, b"", b""), (done.returncode, done.stdout, done.stderr))
        return os.path.join(self.dir, "out.tle")

    def assert_pieces(self, path, pieces):
        with open(path, "rb") as file:
            for offset, data in pieces:
                file.seek(offset)
                self.assertEqual(data, file.read(len(data)), offset)
            file.seek(GIB)
            self.assertEqual(bytes(4096), file.read(4096))

    def test_copied_whole_without_records(self):
        out = self.run_with(b"")
        self.assertEqual(os.path.getsize(os.path.join(self.dir, "in.tle")), os.path.getsize(out))
        self.assertTrue(os.path.getsize(out) > 4 * GIB)
        self.assert_pieces(out, PIECES)

    def test_titled_past_4_gib(self):
        out = self.run_with(b"00005n FIVE\n")
        self.assertEqual(os.path.getsize(os.path.join(self.dir, "in.tle")) + 1,
                         os.path.getsize(out))
        self.assert_pieces(out, PIECES[:2] + [(4 * GIB + 100, b"\n" + element_set("00005", b"FIVE"))])


if __name__ == "__main__":
    unittest.main(argv=ARGV, verbosity=1)
