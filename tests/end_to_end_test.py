"""End-to-end tests: the built nimbral run in a temporary directory.

Usage: end_to_end_test.py [--system NAME] [--fault-shim PATH] [--scan NAME] -- COMMAND...

COMMAND runs the tool, through an emulator where the build is for another
system. Tests that need what only Linux has (/dev/full, /proc, a preloaded
library) are skipped elsewhere with the reason.
"""

import os
import signal
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tool_command  # noqa: E402
from tool_command import messages  # noqa: E402
from tle_lines import checksum, element_line, element_set  # noqa: E402

# Read before the tests are defined: which are skipped depends on it.
ARGV = tool_command.parse(sys.argv)
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
USAGE = messages(b"NIMBRAL needs as command-line arguments the name of the\n"
                 b"input and output .TLEs.\n")
FAILURE = 255


class Run(unittest.TestCase):
    """Each test runs in a directory of its own."""

    def setUp(self):
        self._directory = tempfile.TemporaryDirectory()
        self.dir = self._directory.name

    def tearDown(self):
        self._directory.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as file:
            file.write(data)
        return name

    def read(self, name):
        with open(self.path(name), "rb") as file:
            return file.read()

    def nimbral(self, *args, env=None):
        """Runs nimbral; returns (exit status, standard output)."""
        done = tool_command.run(args, cwd=self.dir, env=env)
        self.assertEqual(b"", done.stderr)
        return done.returncode, done.stdout

    def merge(self, elements, records):
        """Runs a whole merge that must succeed; returns the output bytes."""
        self.write("in.tle", elements)
        self.write("in.mag", records)
        self.assertEqual((0, b""), self.nimbral("in.tle", "out.tle", "in.mag"))
        return self.read("out.tle")


class CommandLine(Run):
    def test_fewer_than_two_arguments_print_usage_and_touch_nothing(self):
        self.write("skyglint.mag", b"")
        for args in [(), ("in.tle",)]:
            self.assertEqual((FAILURE, USAGE), self.nimbral(*args))
        self.assertEqual(["skyglint.mag"], os.listdir(self.dir))

    def test_two_arguments_use_skyglint_mag(self):
        self.write("in.tle", element_set("00005", b"OLD"))
        self.write("skyglint.mag", b"00005n DEFAULT FILE\n")
        self.assertEqual((0, b""), self.nimbral("in.tle", "out.tle"))
        self.assertEqual(element_set("00005", b"DEFAULT FILE"), self.read("out.tle"))

    def test_missing_skyglint_mag_leaves_an_existing_output_untouched(self):
        self.write("in.tle", element_set("00005"))
        self.write("out.tle", b"precious\n")
        self.assertEqual((FAILURE, messages(b"skyglint.mag not opened\n")),
                         self.nimbral("in.tle", "out.tle"))
        self.assertEqual(b"precious\n", self.read("out.tle"))

    def test_arguments_after_the_third_are_ignored(self):
        self.write("in.tle", element_set("00005"))
        self.write("in.mag", b"00005n FIVE\n")
        self.assertEqual((0, b""), self.nimbral("in.tle", "out.tle", "in.mag", "nothing", "-x"))
        self.assertEqual(element_set("00005", b"FIVE"), self.read("out.tle"))
        self.assertFalse(os.path.exists(self.path("nothing")))


class OpeningFiles(Run):
    def test_what_is_not_opened_is_named_and_no_output_is_made(self):
        # Files are tried in order (element file, magnitude file, output),
        # and the output is created last. Directories are not files, and
        # names are taken as they are, wildcards and all.
        self.write("in.tle", element_set("00005"))
        self.write("in.mag", b"")
        self.write("a.tle", element_set("00005"))
        self.write("b.tle", b"")
        os.mkdir(self.path("dir"))
        cases = [
            (("missing.tle", "out.tle", "missing.mag"), b"missing.tle"),
            (("in.tle", "out.tle", "missing.mag"), b"missing.mag"),
            (("in.tle", "no/such/dir/out.tle", "in.mag"), b"no/such/dir/out.tle"),
            (("in.tle", ".", "in.mag"), b"."),
            (("dir", "out.tle", "in.mag"), b"dir"),
            (("in.tle", "out.tle", "dir"), b"dir"),
            (("*.tle", "out.tle", "in.mag"), b"*.tle"),
            (("?.tle", "out.tle", "in.mag"), b"?.tle"),
            (("[ab].tle", "out.tle", "in.mag"), b"[ab].tle"),
        ]
        for args, name in cases:
            with self.subTest(args=args):
                self.assertEqual((FAILURE, messages(name + b" not opened\n")), self.nimbral(*args))
                self.assertFalse(os.path.exists(self.path("out.tle")))
        # A wildcard expanded would have made b.tle an output.
        self.assertEqual(b"", self.read("b.tle"))

    def test_an_output_that_is_also_an_input_is_refused_by_every_name(self):
        elements = element_set("00005", b"OLD")
        records = b"00005n FIVE\n"
        self.write("in.tle", elements)
        self.write("in.mag", records)
        os.link(self.path("in.tle"), self.path("hard.tle"))
        os.symlink("in.tle", self.path("soft.tle"))
        os.symlink("in.mag", self.path("soft.mag"))
        outputs = ["in.tle", "./in.tle", "hard.tle", "soft.tle", "in.mag", "soft.mag",
                   "../" + os.path.basename(self.dir) + "/in.tle"]
        if tool_command.windows():
            # Names are not case-sensitive there, either slash separates,
            # and wine maps the build machine's root to drive Z.
            full = "Z:" + self.path("in.tle").replace("/", "\\")
            outputs += ["IN.TLE", "In.Mag", ".\\in.tle", "..\\" + os.path.basename(self.dir) +
                        "\\IN.tle", full, full.upper()]
        else:
            outputs += [self.path("in.tle")]
        for output in outputs:
            with self.subTest(output=output):
                message = messages(output.encode() + b" not opened: it is also an input file\n")
                self.assertEqual((FAILURE, message), self.nimbral("in.tle", output, "in.mag"))
                self.assertEqual(elements, self.read("in.tle"))
                self.assertEqual(records, self.read("in.mag"))

    @unittest.skipIf(tool_command.windows(), "needs file permissions: Windows has none like them")
    def test_a_new_output_gets_the_permissions_of_the_umask(self):
        self.write("in.tle", element_set("00005"))
        self.write("in.mag", b"")
        for umask in [0o000, 0o022, 0o077]:
            with self.subTest(umask=oct(umask)):
                if os.path.exists(self.path("out.tle")):
                    os.remove(self.path("out.tle"))
                before = os.umask(umask)
                try:
                    self.assertEqual((0, b""), self.nimbral("in.tle", "out.tle", "in.mag"))
                finally:
                    os.umask(before)
                self.assertEqual(0o666 & ~umask, os.stat(self.path("out.tle")).st_mode & 0o7777)
        # An existing output keeps its own.
        os.chmod(self.path("out.tle"), 0o640)
        self.assertEqual((0, b""), self.nimbral("in.tle", "out.tle", "in.mag"))
        self.assertEqual(0o640, os.stat(self.path("out.tle")).st_mode & 0o7777)

    def test_a_device_as_the_output_is_not_refused(self):
        self.write("in.tle", element_set("00005"))
        self.write("in.mag", b"")
        device = "NUL" if tool_command.windows() else "/dev/null"
        self.assertEqual((0, b""), self.nimbral("in.tle", device, "in.mag"))

    def test_a_device_as_the_input_is_read(self):
        self.write("in.mag", b"")
        device = "NUL" if tool_command.windows() else "/dev/null"
        self.assertEqual((0, b""), self.nimbral(device, "out.tle", "in.mag"))
        self.assertEqual(b"", self.read("out.tle"))

    @unittest.skipUnless(os.path.isdir("/dev/shm"), "needs a second file system: /dev/shm")
    def test_an_output_on_another_file_system(self):
        self.write("in.tle", element_set("00005", b"OLD"))
        self.write("in.mag", b"00005n FIVE\n")
        with tempfile.TemporaryDirectory(dir="/dev/shm") as other:
            output = os.path.join(other, "out.tle")
            self.assertEqual((0, b""), self.nimbral("in.tle", output, "in.mag"))
            with open(output, "rb") as file:
                self.assertEqual(element_set("00005", b"FIVE"), file.read())

    def test_names_in_any_language(self):
        elements = element_set("00005", b"OLD")
        for name in ["спутник", "衛星軌道", "ação"]:
            with self.subTest(name=name):
                self.write(name + ".tle", elements)
                self.write(name + ".mag", b"00005n FIVE\n")
                self.assertEqual((0, b""), self.nimbral(name + ".tle", name + ".out", name + ".mag"))
                self.assertEqual(element_set("00005", b"FIVE"), self.read(name + ".out"))
                self.assertEqual((FAILURE, messages(name.encode() + b".x not opened\n")),
                                 self.nimbral(name + ".x", "out.tle", name + ".mag"))

    def test_paths_of_any_length(self):
        # Three directories of 100 characters: each path is over 300 long,
        # past Windows' old limit of 260.
        deep = "/".join(str(level) * 100 for level in range(3))
        os.makedirs(self.path(deep))
        elements = element_set("00005", b"OLD")
        records = b"00005n FIVE\n"
        tle, mag, out = (deep + "/" + name for name in ("in.tle", "in.mag", "out.tle"))
        self.assertGreater(len(tle), 300)
        self.write(tle, elements)
        self.write(mag, records)
        self.assertEqual((0, b""), self.nimbral(tle, out, mag))
        self.assertEqual(element_set("00005", b"FIVE"), self.read(out))
        refused = [tle, mag]
        if tool_command.windows():
            refused += ["Z:" + self.path(tle).replace("/", "\\")]
        for output in refused:
            with self.subTest(output=output):
                message = messages(output.encode() + b" not opened: it is also an input file\n")
                self.assertEqual((FAILURE, message), self.nimbral(tle, output, mag))
                self.assertEqual(elements, self.read(tle))
                self.assertEqual(records, self.read(mag))


class Copying(Run):
    def test_without_a_match_the_output_is_the_input_byte_for_byte(self):
        long_line = b"x" * 119 + b"y" * 119 + b"z\n"
        cases = {
            "empty": b"",
            "LF": element_set("00001", b"ONE") + element_set("00002"),
            "CR LF": element_set("00001", b"ONE", b"\r\n") + element_set("00002", None, b"\r\n"),
            "mixed": element_set("00001", b"ONE", b"\r\n") + element_set("00002"),
            "no final line end": element_set("00001", b"ONE")[:-1],
            "a CR alone at the end": element_set("00001")[:-1] + b"\r",
            "long lines": long_line + element_set("00001") + long_line[:-1],
            "all byte values": bytes(range(256)) * 3,
            "NUL bytes": b"a\0b\n\0\0\n" + element_set("00001") + b"\0",
            "Ctrl-Z": b"\x1a\n" + element_set("00001") + b"\x1a",
        }
        for name, elements in cases.items():
            for records in [b"", b"99999n NONE\n"]:
                with self.subTest(case=name, records=records):
                    self.assertEqual(elements, self.merge(elements, records))

    def test_a_large_file_is_copied_whole(self):
        elements = (element_set("00001", b"ONE") + b"p" * 300 + b"\n") * 20000
        self.assertEqual(elements, self.merge(elements, b""))

    @unittest.skipUnless(tool_command.SYSTEM == "Linux" and hasattr(os, "sched_setaffinity"),
                         "needs Linux: a process held to one processor")
    def test_one_processor_or_more_give_the_same_output(self):
        # Over 4 MiB: written behind on a thread of its own where the tool
        # may use a second processor, in turn where it has one.
        elements = (element_set("00005", b"OLD") + b"p" * 300 + b"\n") * 12000
        expected = elements.replace(b"OLD\n", b"FIVE\n")
        self.assertEqual(expected, self.merge(elements, b"00005n FIVE\n"))
        processors = os.sched_getaffinity(0)
        os.sched_setaffinity(0, {min(processors)})
        try:
            self.assertEqual(expected, self.merge(elements, b"00005n FIVE\n"))
        finally:
            os.sched_setaffinity(0, processors)

    @unittest.skipIf(tool_command.windows(), "needs /dev/stdin, /dev/stdout and FIFOs")
    def test_pipes_and_fifos(self):
        # Several blocks, which a pipe delivers in pieces of its own size.
        elements = (element_set("00005", b"OLD") + b"p" * 200 + b"\n") * 20000
        expected = elements.replace(b"OLD\n", b"FIVE\n")
        self.write("in.mag", b"00005n FIVE\n")
        self.write("in.tle", elements)
        from_stdin = tool_command.run(["/dev/stdin", "out.tle", "in.mag"], self.dir, stdin=elements)
        self.assertEqual((0, b""), (from_stdin.returncode, from_stdin.stdout))
        self.assertEqual(expected, self.read("out.tle"))
        to_stdout = tool_command.run(["in.tle", "/dev/stdout", "in.mag"], self.dir)
        self.assertEqual((0, expected), (to_stdout.returncode, to_stdout.stdout))

        os.mkfifo(self.path("fifo"))
        received = []
        reader = threading.Thread(target=lambda: received.append(self.read("fifo")))
        reader.start()
        self.assertEqual((0, b""), self.nimbral("in.tle", "fifo", "in.mag"))
        reader.join()
        self.assertEqual([expected], received)

    def test_a_68_column_last_line_is_judged_as_if_it_had_a_line_end(self):
        # A checksum ending in 2 passes with the NUL after the text as its
        # check character, or with an LF there.
        head = element_line(1, "00005")[:66]
        body = head + bytes([0x30 + (2 - checksum(head)) % 10]) + b"0"
        self.assertEqual(2, checksum(body))
        long_line = b"c" * 100 + b"\n"
        for end in [b"", b"\n"]:
            with self.subTest(end=end):
                out = self.merge(long_line + body + end, b"00005n FIVE\n")
                # The comment line before it gives way to the title.
                self.assertEqual(b"FIVE\n" + body + end, out)


def l1(number, end=b"\n", wrong=False):
    return element_line(1, number, end, wrong)


def l2(number, end=b"\n", wrong=False):
    return element_line(2, number, end, wrong)


class Substitution(Run):
    def check_cases(self, cases):
        for name, elements, records, expected in cases:
            with self.subTest(case=name):
                self.assertEqual(expected, self.merge(elements, records))

    def test_what_a_matched_element_set_looks_like(self):
        five = b"00005n FIVE\n"
        self.check_cases([
            ("a title line is replaced",
             b"OLD\n" + l1("00005") + l2("00005"), five, b"FIVE\n" + l1("00005") + l2("00005")),
            ("after a passing line 2 the title is inserted",
             l1("00004") + l2("00004") + l1("00005") + l2("00005"), five,
             l1("00004") + l2("00004") + b"FIVE\n" + l1("00005") + l2("00005")),
            ("the file begins with line 1",
             l1("00005") + l2("00005"), five, b"FIVE\n" + l1("00005") + l2("00005")),
            ("a blank line gives way", b"\n" + l1("00005"), five, b"FIVE\n" + l1("00005")),
            ("a comment gives way", b"# c\n" + l1("00005"), five, b"FIVE\n" + l1("00005")),
            ("a failing line 2 gives way", l2("00004", wrong=True) + l1("00005"), five,
             b"FIVE\n" + l1("00005")),
            ("a line 2 with a trailing blank gives way", l2("00004")[:-1] + b" \n" + l1("00005"),
             five, b"FIVE\n" + l1("00005")),
            ("a line 1 without its line 2 gives way", l1("00004") + l1("00005"), five,
             b"FIVE\n" + l1("00005")),
            ("CR LF line 1, CR LF title", b"OLD\r\n" + l1("00005", b"\r\n"), five,
             b"FIVE\r\n" + l1("00005", b"\r\n")),
            ("a last line 1 without a line end gets a title with one",
             b"OLD\r\n" + l1("00005", b""), five, b"FIVE\r\n" + l1("00005", b"")),
            ("a failing line 1 gets no title", b"OLD\n" + l1("00005", wrong=True), five,
             b"OLD\n" + l1("00005", wrong=True)),
        ])

    def test_the_order_of_both_files(self):
        sets = lambda *numbers: b"".join(element_set(n, b"OLD") for n in numbers)
        titled = lambda n, t: element_set(n, t)
        old = lambda n: element_set(n, b"OLD")
        self.check_cases([
            ("element file out of order",
             sets("00005", "00003"), b"00003n THREE\n00005n FIVE\n",
             titled("00005", b"FIVE") + old("00003")),
            ("magnitude file out of order",
             sets("00003", "00005"), b"00005n FIVE\n00003n THREE\n",
             old("00003") + titled("00005", b"FIVE")),
            ("duplicate element sets all get the title",
             sets("00005", "00005", "00005"), b"00005n FIVE\n", titled("00005", b"FIVE") * 3),
            ("the first of duplicate records serves",
             sets("00005", "00006"), b"00005n FIRST\n00005n SECOND\n00006n SIX\n",
             titled("00005", b"FIRST") + titled("00006", b"SIX")),
            ("records without element sets are passed over",
             sets("00005"), b"00001n ONE\n00002n TWO\n00005n FIVE\n00009n NINE\n",
             titled("00005", b"FIVE")),
            ("headers that sort below the digits are passed over",
             sets("00005"), b" HEADER\n#comment\n\n\r\n00005n FIVE\n", titled("00005", b"FIVE")),
            ("a header that sorts above stops the cursor",
             sets("00005"), b"NUMBER NAME\n00005n FIVE\n", old("00005")),
            ("a short record never matches", sets("00005"), b"0000\n00005\n",
             element_set("00005", b"")),
            ("numbers written differently never match",
             sets("00005", "    6"), b"    5n FIVE\n00006n SIX\n", old("00005") + old("    6")),
            ("a record beginning with NUL is passed over",
             sets("00003", "00005"), b"\0BAD\n00003n THREE\n00005n FIVE\n",
             titled("00003", b"THREE") + titled("00005", b"FIVE")),
            ("a line 2 never moves the cursor",
             l2("00009") + b"OLD\n" + l1("00005") + l2("00005"), b"00005n FIVE\n",
             l2("00009") + b"FIVE\n" + l1("00005") + l2("00005")),
            ("the rest of an over-long record is a record of its own",
             sets("00005"), b"00001n " + b"x" * 112 + b"00005n FIVE\n", titled("00005", b"FIVE")),
        ])

    def test_over_long_lines(self):
        long_line = b"x" * 300 + b"\n"
        long_line1 = l1("00005")[:69] + b"\t" + b"r" * 100 + b"\n"
        self.check_cases([
            ("a long line before a matched line 1 stays whole",
             long_line + l1("00005"), b"00005n FIVE\n", long_line + b"FIVE\n" + l1("00005")),
            ("a long line 1 gets a title with a line end of its own",
             b"OLD\n" + long_line1, b"00005n FIVE\n", b"FIVE\t" + b"r" * 49 + b"\n" + long_line1),
            ("a later piece is never an element line",
             b"x" * 119 + l1("00005"), b"00005n FIVE\n", b"x" * 119 + l1("00005")),
        ])

    def test_a_realistic_catalogue(self):
        for name in ["catalogue-lf", "catalogue-crlf"]:
            with self.subTest(file=name):
                with open(os.path.join(FIXTURES, name + ".tle"), "rb") as file:
                    elements = file.read()
                with open(os.path.join(FIXTURES, "catalogue.mag"), "rb") as file:
                    records = file.read()
                with open(os.path.join(FIXTURES, name + ".titled.tle"), "rb") as file:
                    expected = file.read()
                self.assertEqual(expected, self.merge(elements, records))


@unittest.skipIf(tool_command.SCAN is None, "runs the test build that chooses its scan family")
class ScanChoice(Run):
    def test_the_test_build_says_which_family_runs_and_never_falls_back(self):
        self.write("in.tle", element_set("00005", b"OLD"))
        self.write("in.mag", b"00005n FIVE\n")
        args = ["in.tle", "out.tle", "in.mag"]
        unknown = tool_command.start(args, self.dir, dict(os.environ, NIMBRAL_SCAN="MMX"), 60, b"")
        self.assertEqual((tool_command.SKIPPED, b"", messages(b"scan MMX not runnable here\n")),
                         (unknown.returncode, unknown.stdout, unknown.stderr))
        self.assertFalse(os.path.exists(self.path("out.tle")))
        environment = dict(os.environ)
        environment.pop("NIMBRAL_SCAN", None)
        fastest = tool_command.start(args, self.dir, environment, 60, b"")
        self.assertEqual(0, fastest.returncode)
        self.assertRegex(fastest.stderr, messages(b"^scan: [-A-Za-z0-9]+\n$"))


def linux_only(reason):
    return unittest.skipIf(tool_command.SYSTEM != "Linux", "needs Linux: " + reason)


class Faults(Run):
    @linux_only("/dev/full; elsewhere only a small file system or a quota shows a full disk")
    def test_a_full_disk_is_reported_and_fails(self):
        self.write("in.tle", element_set("00005", b"OLD") * 10)
        self.write("in.mag", b"00005n FIVE\n")
        self.assertEqual((FAILURE, messages(b"/dev/full not written\n")),
                         self.nimbral("in.tle", "/dev/full", "in.mag"))

    @linux_only("/proc/self/mem, a file whose reads fail")
    def test_a_read_error_is_reported_after_the_run(self):
        self.write("in.tle", element_set("00005"))
        self.write("in.mag", b"00005n FIVE\n")
        cases = [
            (("/proc/self/mem", "out.tle", "in.mag"), messages(b"/proc/self/mem not read\n"), b""),
            (("in.tle", "out.tle", "/proc/self/mem"), messages(b"/proc/self/mem not read\n"),
             element_set("00005")),
        ]
        for args, message, output in cases:
            with self.subTest(args=args):
                self.assertEqual((FAILURE, message), self.nimbral(*args))
                self.assertEqual(output, self.read("out.tle"))

    @linux_only("/proc/self/mem and /dev/full")
    def test_end_of_run_messages_come_input_magnitude_output(self):
        self.write("in.tle", element_set("00005"))
        mem = messages(b"/proc/self/mem not read\n")
        self.assertEqual((FAILURE, mem + mem),
                         self.nimbral("/proc/self/mem", "out.tle", "/proc/self/mem"))
        self.assertEqual((FAILURE, mem + messages(b"/dev/full not written\n")),
                         self.nimbral("in.tle", "/dev/full", "/proc/self/mem"))

    def with_faults(self, **faults):
        """Runs nimbral on in.tle, out.tle and in.mag with the fault shim."""
        env = dict(os.environ, LD_PRELOAD=tool_command.SHIM, ASAN_OPTIONS="verify_asan_link_order=0",
                   **faults)
        return self.nimbral("in.tle", "out.tle", "in.mag", env=env)

    def close_failing(self, name):
        return self.with_faults(NIMBRAL_FAIL_CLOSE=os.path.realpath(self.path(name)))

    @unittest.skipIf(tool_command.SHIM is None,
                     "needs a native Linux build: a preloaded library makes fclose fail")
    def test_a_failed_close(self):
        elements = element_set("00005", b"OLD")
        self.write("in.tle", elements)
        self.write("in.mag", b"")
        # Closing the magnitude file decides the status, and says nothing;
        # a failed close of the output is reported; of the input, ignored.
        self.assertEqual((FAILURE, b""), self.close_failing("in.mag"))
        self.assertEqual(elements, self.read("out.tle"))
        self.assertEqual((FAILURE, messages(b"out.tle not written\n")), self.close_failing("out.tle"))
        self.assertEqual((0, b""), self.close_failing("in.tle"))

    @unittest.skipIf(tool_command.SHIM is None,
                     "needs a native Linux build: a preloaded library makes writes short")
    def test_short_and_interrupted_writes_lose_and_repeat_nothing(self):
        # Long unchanged runs, written from where they lie, between titles
        # and short runs gathered elsewhere; every write cut short, at every
        # place in a piece.
        unchanged = element_set("00004", b"KEEP") + b"p" * 9000 + b"\n"
        elements = (element_set("00005", b"OLD") + unchanged) * 40
        expected = elements.replace(b"OLD\n", b"FIVE\n")
        self.write("in.tle", elements)
        self.write("in.mag", b"00005n FIVE\n")
        for limit in ["1", "7", "4096", "70000"]:
            with self.subTest(limit=limit):
                self.assertEqual((0, b""), self.with_faults(NIMBRAL_SHORT_WRITES=limit))
                self.assertEqual(expected, self.read("out.tle"))
        self.assertEqual((0, b""), self.with_faults(NIMBRAL_INTERRUPTED_WRITES="1"))
        self.assertEqual(expected, self.read("out.tle"))
        # Over 4 MiB, written behind where there is a second processor.
        self.write("in.tle", elements * 15)
        for limit in ["4096", "70000"]:
            with self.subTest(limit=limit, write_behind=True):
                self.assertEqual((0, b""), self.with_faults(NIMBRAL_SHORT_WRITES=limit))
                self.assertEqual(expected * 15, self.read("out.tle"))

    @unittest.skipIf(tool_command.SHIM is None,
                     "needs a native Linux build: a preloaded library makes threads fail to start")
    def test_no_thread_to_write_behind_writes_in_turn(self):
        # Over 4 MiB, where writing behind pays on a second processor: the
        # tool that cannot start its writer writes the output itself.
        elements = (element_set("00005", b"OLD") + b"p" * 300 + b"\n") * 12000
        self.write("in.tle", elements)
        self.write("in.mag", b"00005n FIVE\n")
        self.assertEqual((0, b""), self.with_faults(NIMBRAL_NO_THREADS="1"))
        self.assertEqual(elements.replace(b"OLD\n", b"FIVE\n"), self.read("out.tle"))

    @unittest.skipIf(tool_command.SHIM is None,
                     "needs a native Linux build: a preloaded library makes a write fail")
    def test_a_write_that_fails_once_is_the_last_one_tried(self):
        # Over 4 MiB, written behind where there is a second processor and
        # in turn on one: a write that fails, or writes nothing, fails the
        # run, and nothing after it is written, though later writes would
        # succeed: the output is what came before the failure.
        elements = (element_set("00005", b"OLD") + b"p" * 300 + b"\n") * 12000
        expected = elements.replace(b"OLD\n", b"FIVE\n")
        self.write("in.tle", elements)
        self.write("in.mag", b"00005n FIVE\n")
        processors = os.sched_getaffinity(0)
        for held_to_one in [False, True]:
            for fail_after in [0, 100000, 3 * 2**20 + 5]:
                for failure in [{}, {"NIMBRAL_FAIL_WRITE_AS_ZERO": "1"}]:
                    with self.subTest(held_to_one=held_to_one, fail_after=fail_after, **failure):
                        if held_to_one:
                            os.sched_setaffinity(0, {min(processors)})
                        try:
                            self.assertEqual((FAILURE, messages(b"out.tle not written\n")),
                                             self.with_faults(
                                                 NIMBRAL_FAIL_WRITE_AFTER=str(fail_after),
                                                 **failure))
                        finally:
                            os.sched_setaffinity(0, processors)
                        self.assertEqual(expected[:fail_after], self.read("out.tle"))

    @linux_only("a pipe its reader closes, and SIGPIPE")
    def test_an_output_pipe_closed_early(self):
        # A reader that takes 10 bytes and goes, as `| head -c 10` does: the
        # tool ends as any filter does, by SIGPIPE; where SIGPIPE is
        # ignored, the write fails and the run ends with 255 (its message
        # goes to the same closed pipe).
        elements = (element_set("00005", b"OLD") + b"p" * 300 + b"\n") * 12000
        self.write("in.tle", elements)
        self.write("in.mag", b"00005n FIVE\n")
        for ignored, status in [(False, -signal.SIGPIPE), (True, FAILURE)]:
            with self.subTest(sigpipe_ignored=ignored):
                process = subprocess.Popen(
                    [*tool_command.COMMAND, "in.tle", "/dev/stdout", "in.mag"], cwd=self.dir,
                    env=tool_command.environment(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                    preexec_fn=(lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
                    if ignored else None)
                self.assertEqual(elements.replace(b"OLD\n", b"FIVE\n")[:10],
                                 process.stdout.read(10))
                process.stdout.close()
                self.assertEqual(status, process.wait(timeout=30))
                self.assertEqual(b"", tool_command.past_scan_line(process.stderr.read()))
                process.stderr.close()

    @unittest.skipIf(tool_command.SHIM is None,
                     "needs a native Linux build: a preloaded library makes reads fail")
    def test_a_read_error_while_the_loop_is_behind(self):
        # An archive large enough to be written behind where there is a
        # second processor; writes are slow, so that the writer is blocks
        # behind the loop when a read fails. The output is what the tool makes of
        # the bytes before the failure, and the run reports it.
        sets = element_set("00004", b"KEEP") + element_set("00005", b"OLD")
        elements = sets * (5 * 2**20 // len(sets) + 1)
        fail_after = 3 * 2**20 + 12345
        self.write("part.tle", elements[:fail_after])
        self.write("in.mag", b"00005n FIVE\n")
        self.assertEqual((0, b""), self.nimbral("part.tle", "expected.tle", "in.mag"))
        self.write("in.tle", elements)
        self.assertEqual((FAILURE, messages(b"in.tle not read\n")),
                         self.with_faults(NIMBRAL_FAIL_READ=os.path.realpath(self.path("in.tle")),
                                          NIMBRAL_FAIL_READ_AFTER=str(fail_after),
                                          NIMBRAL_SLOW_WRITES="2000"))
        self.assertEqual(self.read("expected.tle"), self.read("out.tle"))


if __name__ == "__main__":
    unittest.main(argv=ARGV, verbosity=1)
