"""Times nimbral against a plain copy on three kinds of archive and a catalogue.

Usage: benchmark.py BUILD_DIR WORK_DIR MIB PAIRS [BASELINE] [--node NPM_PACKAGE_DIR]

For each kind of archive (see generate_archive.py) it writes the archive
in WORK_DIR, checks that nimbral's output is byte for byte that of the
straightforward one-read-per-line loop (and of BASELINE, another build of
nimbral, if given), warms the page cache, then runs nimbral, the floor
(two_thread_copy: one thread reads 1 MiB blocks, the other writes them,
the cheapest way two processors copy a file), `dd bs=1M`, `cat IN > OUT`,
nimbral on one processor (`taskset -c 0`), and BASELINE both ways if given,
in turn, PAIRS times, the order rotating, the output file removed before
each run. It prints, as medians: nimbral's wall time; its wall and CPU time
(user and system) as ratios to the floor's and to dd's (the yardstick: one
thread that reads and writes every byte); its user seconds per GiB of
archive; its peak resident memory (from /usr/bin/time); the wall ratio to
cat, for information only, as cat copies inside the kernel where it can;
on one processor, its wall time and its ratio to dd; and with BASELINE, its wall and CPU
time as ratios to the baseline's, and on one processor its wall ratio to
the baseline's there.

With --node, the npm package as the web preset builds it (build-web/npm)
runs in the rotation too, its command `nimbral` (titleFile, in-process),
and so does Node.js's own floor, node_copy.js, a plain copy of the file
in 1 MiB blocks started the same way; the command's wall time is printed
as a ratio to the floor's and to nimbral's, and its CPU time as a ratio
to nimbral's.

Last, a realistic catalogue of 0.15 MiB (about 160 KB), which takes a
millisecond or two: each sample is CATALOGUE_RUNS runs in a row, and it
prints nimbral's wall time a run and, with BASELINE, its ratio to the
baseline's; with --node, the median time of the package's title() on the
catalogue in memory (node_title.js), and its ratio to nimbral's time a
run.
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


def run_to_file(command, out):
    """Runs a command with its standard output on the file OUT."""
    with open(out, "wb") as target:
        return run(command, stdout=target)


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
    """Every program's output is byte for byte the first one's. A program
    is a path or a command as a list."""
    commands = [program if isinstance(program, list) else [program] for program in programs]
    expected = out + ".expected"
    subprocess.run(commands[0] + [archive, expected, magnitude], check=True)
    for command in commands[1:]:
        subprocess.run(command + [archive, out, magnitude], check=True)
        subprocess.run(["cmp", expected, out], check=True)
        os.remove(out)
    os.remove(expected)


def measure(kind, build, work, mib, pairs, baseline, node_package):
    node_program = os.path.join(node_package, "bin", "nimbral.js") if node_package else None
    archive, magnitude = make_archive(kind, build, work, mib)
    out = os.path.join(work, "out.tle")
    nimbral_path = os.path.join(build, "nimbral")
    check_output([os.path.join(build, "nimbral_straightforward"), nimbral_path] +
                 ([baseline] if baseline else []), archive, magnitude, out)
    if node_program:
        check_output([nimbral_path, ["node", node_program]], archive, magnitude, out)
    for name in (archive, magnitude):  # warm the page cache
        with open(name, "rb") as file:
            while file.read(1 << 22):
                pass

    one_processor = ["taskset", "-c", "0"]
    commands = {
        "nimbral": lambda: run([nimbral_path, archive, out, magnitude]),
        "floor": lambda: run([os.path.join(build, "two_thread_copy"), archive, out]),
        "dd": lambda: run(["dd", "if=" + archive, "of=" + out, "bs=1M", "status=none"]),
        "cat": lambda: run_to_file(["cat", archive], out),
        "nimbral_one": lambda: run(one_processor + [nimbral_path, archive, out, magnitude]),
    }
    if baseline:
        commands["before"] = lambda: run([baseline, archive, out, magnitude])
        commands["before_one"] = lambda: run(one_processor + [baseline, archive, out, magnitude])
    if node_program:
        node_copy = os.path.join(os.path.dirname(os.path.abspath(__file__)), "node_copy.js")
        commands["node"] = lambda: run(["node", node_program, archive, out, magnitude])
        commands["node_floor"] = lambda: run(["node", node_copy, archive, out])
    times = rotate(commands, pairs, out)

    def ratio(name, index, other):
        return statistics.median(n[index] / o[index] for n, o in zip(times[name], times[other]))

    wall = statistics.median(t[0] for t in times["nimbral"])
    wall_one = statistics.median(t[0] for t in times["nimbral_one"])
    user = statistics.median(t[1] for t in times["nimbral"])
    size = os.path.getsize(archive)
    # Measured on a run of its own: a child's peak as wait4 gives it counts
    # the Python process it was forked from.
    peak = int(subprocess.run(["/usr/bin/time", "-f", "%M", nimbral_path, archive, out, magnitude],
                              check=True, stderr=subprocess.PIPE).stderr.split()[-1])
    line = (f"{kind:10} {size / 2**20:6.0f} MiB  nimbral {wall:6.3f} s  "
            f"wall/floor {ratio('nimbral', 0, 'floor'):5.2f}  "
            f"cpu/floor {ratio('nimbral', 2, 'floor'):5.2f}  "
            f"wall/dd {ratio('nimbral', 0, 'dd'):5.2f}  cpu/dd {ratio('nimbral', 2, 'dd'):5.2f}  "
            f"user {user / (size / GIB):6.3f} s/GiB  peak {peak / 1024:5.1f} MiB  "
            f"wall/cat {ratio('nimbral', 0, 'cat'):5.2f}  "
            f"one cpu: {wall_one:6.3f} s, wall/dd {ratio('nimbral_one', 0, 'dd'):5.2f}")
    if baseline:
        line += (f"  |  wall/before {ratio('nimbral', 0, 'before'):5.2f}"
                 f"  cpu/before {ratio('nimbral', 2, 'before'):5.2f}"
                 f"  one cpu: wall/before {ratio('nimbral_one', 0, 'before_one'):5.2f}")
    if node_program:
        line += (f"  |  node: wall/floor {ratio('node', 0, 'node_floor'):5.2f}"
                 f"  wall/nimbral {ratio('node', 0, 'nimbral'):5.2f}"
                 f"  cpu/nimbral {ratio('node', 2, 'nimbral'):5.2f}")
    print(line, flush=True)
    os.remove(out)


def rotate(commands, pairs, out):
    """Runs the commands in turn, PAIRS times, the order rotating."""
    names = list(commands)
    times = {name: [] for name in names}
    for pair in range(pairs):
        turn = pair % len(names)
        for name in names[turn:] + names[:turn]:
            if os.path.exists(out):
                os.remove(out)
            times[name].append(commands[name]())
    return times


CATALOGUE_MIB = 0.15
CATALOGUE_RUNS = 20


def measure_catalogue(build, work, pairs, baseline, node_package):
    """A small catalogue, where starting a thread would cost more than it saves."""
    here = os.path.dirname(os.path.abspath(__file__))
    archive = os.path.join(work, "catalogue.tle")
    magnitude = os.path.join(work, "catalogue.mag")
    subprocess.run([sys.executable, os.path.join(here, "generate_archive.py"), "realistic",
                    archive, magnitude, str(CATALOGUE_MIB)], check=True)
    out = os.path.join(work, "out.tle")

    def runs(program):
        return lambda: run(["sh", "-c", f'for i in $(seq {CATALOGUE_RUNS}); do "$0" "$@"; done',
                            program, archive, out, magnitude])

    commands = {"nimbral": runs(os.path.join(build, "nimbral"))}
    if baseline:
        commands["before"] = runs(baseline)
    times = rotate(commands, pairs, out)
    wall = statistics.median(t[0] for t in times["nimbral"]) / CATALOGUE_RUNS
    line = f"catalogue  {os.path.getsize(archive) / 1000:6.0f} KB   nimbral {wall * 1000:6.2f} ms a run"
    if baseline:
        line += "  wall/before {:5.2f}".format(
            statistics.median(n[0] / b[0] for n, b in zip(times["nimbral"], times["before"])))
    if node_package:
        here = os.path.dirname(os.path.abspath(__file__))
        title_ms = float(subprocess.run(
            ["node", os.path.join(here, "node_title.js"), os.path.abspath(node_package), archive,
             magnitude, str(CATALOGUE_RUNS * pairs)],
            check=True, stdout=subprocess.PIPE).stdout)
        line += f"  |  node title() {title_ms:6.2f} ms a call, {title_ms / (wall * 1000):5.2f} of nimbral's run"
    print(line, flush=True)
    for name in (archive, magnitude, out):
        if os.path.exists(name):
            os.remove(name)


def main():
    arguments = sys.argv[1:]
    node_package = None
    if "--node" in arguments:
        at = arguments.index("--node")
        node_package = arguments[at + 1]
        del arguments[at:at + 2]
    build, work, mib, pairs = arguments[0], arguments[1], float(arguments[2]), int(arguments[3])
    baseline = arguments[4] if len(arguments) > 4 else None
    print(f"medians of {pairs} rotating runs each; files in {work}"
          + (f"; before: {baseline}" if baseline else ""))
    for kind in KINDS:
        measure(kind, build, work, mib, pairs, baseline, node_package)
    measure_catalogue(build, work, pairs, baseline, node_package)


main()
