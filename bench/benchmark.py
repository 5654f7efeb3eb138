"""Times nimbral against a plain copy on three kinds of archive.

Usage: benchmark.py BUILD_DIR WORK_DIR MIB PAIRS [BASELINE]

For each kind of archive (see generate_archive.py) it writes the archive
in WORK_DIR, checks that nimbral's output is byte for byte that of the
straightforward one-read-per-line loop (and of BASELINE, another build of
nimbral, if given), warms the page cache, then runs nimbral, `dd bs=1M`
and `cat IN > OUT` (and BASELINE) in turn, PAIRS times, the order rotating,
the output file removed before each run. It prints, as medians: nimbral's
wall time; its wall and CPU time (user and system) as ratios to dd's, the
floor of any filter that reads and writes every byte; its user seconds per
GiB of archive, the time it adds to that copy; its peak resident memory
(from /usr/bin/time); the wall ratio to cat, for information only, as cat
copies inside the kernel where it can; and with BASELINE, nimbral's user
and CPU time as ratios to the baseline's.
"""

import os
import statistics
import subprocess
import sys
import time

KINDS = ["dense", "realistic", "titled"]
GIB = 2**30


def run(command, stdout=None):
    """Runs a command; returns (wall seconds, user seconds, CPU seconds)."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=stdout)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"{command[0]} failed with {process.returncode}")
    return wall, usage.ru_utime, usage.ru_utime + usage.ru_stime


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


def check_output(programs, archive, magnitude, out):
    """Every program's output is byte for byte the first one's."""
    expected = out + ".expected"
    subprocess.run([programs[0], archive, expected, magnitude], check=True)
    for program in programs[1:]:
        subprocess.run([program, archive, out, magnitude], check=True)
        subprocess.run(["cmp", expected, out], check=True)
        os.remove(out)
    os.remove(expected)


def measure(kind, build, work, mib, pairs, baseline):
    archive, magnitude = make_archive(kind, build, work, mib)
    out = os.path.join(work, "out.tle")
    nimbral_path = os.path.join(build, "nimbral")
    check_output([os.path.join(build, "nimbral_straightforward"), nimbral_path] +
                 ([baseline] if baseline else []), archive, magnitude, out)
    for name in (archive, magnitude):  # warm the page cache
        with open(name, "rb") as file:
            while file.read(1 << 22):
                pass

    def nimbral():
        return run([nimbral_path, archive, out, magnitude])

    def dd():
        return run(["dd", "if=" + archive, "of=" + out, "bs=1M", "status=none"])

    def cat():
        with open(out, "wb") as target:
            return run(["cat", archive], stdout=target)

    def before():
        return run([baseline, archive, out, magnitude])

    commands = [nimbral, dd, cat] + ([before] if baseline else [])
    times = {command.__name__: [] for command in commands}
    for pair in range(pairs):
        turn = pair % len(commands)
        for command in commands[turn:] + commands[:turn]:
            if os.path.exists(out):
                os.remove(out)
            times[command.__name__].append(command())

    def ratio(index, other):
        return statistics.median(n[index] / o[index] for n, o in zip(times["nimbral"], times[other]))

    wall = statistics.median(t[0] for t in times["nimbral"])
    user = statistics.median(t[1] for t in times["nimbral"])
    size = os.path.getsize(archive)
    # Measured on a run of its own: a child's peak as wait4 gives it counts
    # the Python process it was forked from.
    peak = int(subprocess.run(["/usr/bin/time", "-f", "%M", nimbral_path, archive, out, magnitude],
                              check=True, stderr=subprocess.PIPE).stderr.split()[-1])
    line = (f"{kind:10} {size / 2**20:6.0f} MiB  nimbral {wall:6.3f} s  "
            f"wall/dd {ratio(0, 'dd'):5.2f}  cpu/dd {ratio(2, 'dd'):5.2f}  "
            f"user {user / (size / GIB):6.3f} s/GiB  peak {peak / 1024:5.1f} MiB  "
            f"wall/cat {ratio(0, 'cat'):5.2f}")
    if baseline:
        user_before = statistics.median(t[1] for t in times["before"])
        line += (f"  user/before {user / user_before if user_before else float('nan'):5.2f}"
                 f"  cpu/before {ratio(2, 'before'):5.2f}")
    print(line, flush=True)
    os.remove(out)


def main():
    build, work, mib, pairs = sys.argv[1], sys.argv[2], float(sys.argv[3]), int(sys.argv[4])
    baseline = sys.argv[5] if len(sys.argv) > 5 else None
    print(f"medians of {pairs} rotating runs each; files in {work}"
          + (f"; before: {baseline}" if baseline else ""))
    for kind in KINDS:
        measure(kind, build, work, mib, pairs, baseline)


main()
