"""Times nimbral against a plain copy on three kinds of archive.

Usage: benchmark.py BUILD_DIR WORK_DIR MIB PAIRS

For each kind of archive (see generate_archive.py) it writes the archive
in WORK_DIR, checks that nimbral's output is byte for byte that of the
straightforward one-read-per-line loop, warms the page cache, then runs
nimbral, `cat IN > OUT` and `dd bs=4M` in turn, PAIRS times, the order
rotating, and prints the median ratios of wall time and of CPU time (user
and system) and nimbral's peak resident memory (from /usr/bin/time). The output file is removed
before each run, outside the timing.
"""

import os
import statistics
import subprocess
import sys
import time

KINDS = ["dense", "realistic", "titled"]


def run(command, stdout=None):
    """Runs a command; returns (wall seconds, CPU seconds, peak KiB)."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=stdout)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"{command[0]} failed with {process.returncode}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def make_archive(kind, build, work, mib):
    archive = os.path.join(work, kind + ".tle")
    magnitude = os.path.join(work, kind + ".mag")
    stamp = os.path.join(work, kind + ".mib")
    if os.path.exists(stamp) and open(stamp).read() == str(mib):
        return archive, magnitude
    here = os.path.dirname(os.path.abspath(__file__))
    generated = archive + ".dense" if kind == "titled" else archive
    subprocess.run([sys.executable, os.path.join(here, "generate_archive.py"), kind,
                    generated, magnitude, str(mib)], check=True)
    if kind == "titled":
        subprocess.run([os.path.join(build, "nimbral"), generated, archive, magnitude], check=True)
        os.remove(generated)
    with open(stamp, "w") as file:
        file.write(str(mib))
    return archive, magnitude


def check_output(build, archive, magnitude, out):
    expected = out + ".expected"
    subprocess.run([os.path.join(build, "nimbral_straightforward"), archive, expected, magnitude],
                   check=True)
    subprocess.run([os.path.join(build, "nimbral"), archive, out, magnitude], check=True)
    subprocess.run(["cmp", expected, out], check=True)
    os.remove(expected)
    os.remove(out)


def measure(kind, build, work, mib, pairs):
    archive, magnitude = make_archive(kind, build, work, mib)
    out = os.path.join(work, "out.tle")
    check_output(build, archive, magnitude, out)
    for name in (archive, magnitude):  # warm the page cache
        with open(name, "rb") as file:
            while file.read(1 << 22):
                pass

    def nimbral():
        return run([os.path.join(build, "nimbral"), archive, out, magnitude])

    def cat():
        with open(out, "wb") as target:
            return run(["cat", archive], stdout=target)

    def dd():
        return run(["dd", "if=" + archive, "of=" + out, "bs=4M", "status=none"])

    commands = [nimbral, cat, dd]
    times = {command.__name__: [] for command in commands}
    for pair in range(pairs):
        for command in commands[pair % 3:] + commands[:pair % 3]:
            if os.path.exists(out):
                os.remove(out)
            times[command.__name__].append(command())

    def ratio(index, other):
        return statistics.median(n[index] / o[index] for n, o in zip(times["nimbral"], times[other]))

    wall = statistics.median(t[0] for t in times["nimbral"])
    # Measured on a run of its own: a child's peak as wait4 gives it counts
    # the Python process it was forked from.
    peak = int(subprocess.run(["/usr/bin/time", "-f", "%M", os.path.join(build, "nimbral"),
                               archive, out, magnitude],
                              check=True, stderr=subprocess.PIPE).stderr.split()[-1])
    print(f"{kind:10} {os.path.getsize(archive) / 2**20:8.0f} MiB  nimbral {wall:6.3f} s  "
          f"wall/cat {ratio(0, 'cat'):5.2f}  cpu/cat {ratio(1, 'cat'):5.2f}  "
          f"wall/dd {ratio(0, 'dd'):5.2f}  cpu/dd {ratio(1, 'dd'):5.2f}  "
          f"peak {peak / 1024:5.1f} MiB", flush=True)
    os.remove(out)


def main():
    build, work, mib, pairs = sys.argv[1], sys.argv[2], float(sys.argv[3]), int(sys.argv[4])
    print(f"medians of {pairs} rotating runs each; files in {work}")
    for kind in KINDS:
        measure(kind, build, work, mib, pairs)


main()
