"""Mutation check: which small faults in src/ does the test suite miss?

Usage: mutation_check.py [--sample N] [--seed S] [--file src/NAME ...]
                         [--line src/NAME:LINE ...] [--list] [--sanitize]
                         [--keep DIR]

Makes small faults, one at a time, in the files of src/ (its folders
included) that this build compiles: a relational or logical operator
changed, + and - swapped, an integer constant moved by one, true and false
swapped, a negation dropped, a statement removed. Each mutant is built
incrementally in a scratch copy of the work tree (Release, without
link-time optimisation, so that a relink is quick) and the Linux suite is
run on it as the test preset runs it, stopping at the first failure, each
test with a deadline of a few times the slowest unmutated time of its tier
(the quick unit tests, the slower runs of the tool), so that a mutant that
deadlocks or loops ends within seconds; the runs with one scan family
forced are made only for mutants of the families and of main. A mutant of
the reader thread or the input blocks that passes is built and run again
under ThreadSanitizer, as the tsan preset runs it: a fault there may show
only as a race. A mutant that passes all that is built once more with
AddressSanitizer and UndefinedBehaviorSanitizer and runs the quick unit
tests (without --sanitize): a fault that reads or writes out of bounds may show
only there. A mutant the tests fail, or that no longer builds, is
killed; one they pass survived. Every survivor is reported with its file,
line, change and the line as changed, and the outcomes are counted per
file.

  --sample N        N mutants, spread over the files in turn, chosen by the
                    seed (default: every mutant)
  --seed S          the seed of the sample (default 1)
  --file PATH       only the mutants of this file (repeatable)
  --line PATH:LINE  only the mutants of this line (repeatable)
  --list            list the mutants chosen and stop
  --sanitize        build as the sanitize preset does (clang++, ASan and
                    UBSan), for faults that only corrupt memory; slower
  --no-sanitizers-look
                    leave out the second look under the sanitizers at
                    mutants that pass (about half the check's time)
  --keep DIR        build in DIR and keep it, for a later run to reuse

The work tree is copied once, at the start: it may be changed while the
check runs. Run it after any change to src/, on a machine that is not
benchmarking.
"""

import argparse
import collections
import filecmp
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

Mutant = collections.namedtuple("Mutant", "path line column original replacement kind")

RELATIONAL = {"<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "=="}
LOGICAL = {"&&": "||", "||": "&&"}
ARITHMETIC = {"+": "-", "-": "+", "+=": "-=", "-=": "+="}
BOOLEAN = {"true": "false", "false": "true"}
OPERATOR = re.compile(r"<<=|>>=|<<|>>|->|\+\+|--|&&|\|\||<=|>=|==|!=|\+=|-=|[<>+\-]")
CONSTANT = re.compile(r"(?<![\w.])(0[xX][0-9a-fA-F]+|\d+)([uUlL]*)(?![\w.])")
WORD = re.compile(r"\b(true|false)\b")
NEGATION = re.compile(r"!(?!=)")
# A line that starts a declaration, a definition or a jump out: removing it
# breaks the build or the function's result, not a behaviour to test.
NOT_A_STATEMENT = re.compile(
    r"^\s*(#|//|}|{|[:?&|+\-*/%<>=.,]|return\b|case\b|default\b|static\b|const\b|extern\b|struct\b|enum\b|"
    r"using\b|typedef\b|template\b|namespace\b|static_assert\b|"
    r"(void|unsigned|signed|int|bool|char|size_t|ssize_t|uint\d+_t|int\d+_t|FILE|mode_t|"
    r"__m\d+i|__mmask\d+|uint8x16_t|[A-Z][A-Za-z]+)\b[\s*&]+\w)")


def mask_code(lines):
    """The lines with comments and the insides of string and character
    literals blanked, and the angle brackets of casts hidden, so that only
    code is mutated."""
    masked = []
    in_comment = False
    for line in lines:
        out = []
        i = 0
        while i < len(line):
            if in_comment:
                end = line.find("*/", i)
                if end < 0:
                    out.append(" " * (len(line) - i))
                    i = len(line)
                else:
                    out.append(" " * (end + 2 - i))
                    i = end + 2
                    in_comment = False
            elif line.startswith("//", i):
                out.append(" " * (len(line) - i))
                i = len(line)
            elif line.startswith("/*", i):
                in_comment = True
            elif line[i] in "\"'":
                quote = line[i]
                j = i + 1
                while j < len(line) and line[j] != quote:
                    j += 2 if line[j] == "\\" else 1
                out.append(quote + " " * (min(j, len(line)) - i - 1) + (quote if j < len(line) else ""))
                i = j + 1
            else:
                out.append(line[i])
                i += 1
        text = "".join(out)
        # static_cast<T *>(x): the brackets are no comparison.
        text = re.sub(r"(_cast)<([^<>]*)>", lambda m: m.group(1) + " " * (len(m.group(2)) + 2), text)
        masked.append(text)
    return masked


def is_binary(code, column):
    """Whether the operator at `column` has an operand on its left."""
    before = code[:column].rstrip()
    return bool(before) and (before[-1].isalnum() or before[-1] in "_)]")


def statement_mutant(path, number, line, code, previous):
    """Removes a whole simple statement on one line."""
    stripped = code.strip()
    if (not stripped.endswith(";") or NOT_A_STATEMENT.match(code) or stripped.count("(") != stripped.count(")")
            or previous.strip()[-1:] not in ("", ";", "{", "}", ")")):
        return None
    start = len(line) - len(line.lstrip())
    end = len(code.rstrip())
    return Mutant(path, number, start, line[start:end], ";", "statement removed")


def mutants_of(path):
    with open(os.path.join(ROOT, path)) as file:
        lines = file.read().split("\n")
    codes = mask_code(lines)
    found = []
    for index, (line, code) in enumerate(zip(lines, codes)):
        number = index + 1
        if code.lstrip().startswith("#") or "static_assert" in code:
            continue
        for match in OPERATOR.finditer(code):
            token, column = match.group(), match.start()
            if token in RELATIONAL:
                found.append(Mutant(path, number, column, token, RELATIONAL[token], "relational"))
            elif token in LOGICAL:
                found.append(Mutant(path, number, column, token, LOGICAL[token], "logical"))
            elif token in ARITHMETIC and (token.endswith("=") or is_binary(code, column)):
                found.append(Mutant(path, number, column, token, ARITHMETIC[token], "arithmetic"))
        for match in CONSTANT.finditer(code):
            digits, suffix = match.group(1), match.group(2)
            base = 16 if digits.lower().startswith("0x") else 8 if len(digits) > 1 and digits[0] == "0" else 10
            value = int(digits, base)
            for moved in (value + 1, value - 1):
                if moved < 0:
                    continue
                text = {16: hex(moved), 8: "0%o" % moved, 10: str(moved)}[base] + suffix
                found.append(Mutant(path, number, match.start(), match.group(), text, "constant"))
        for match in WORD.finditer(code):
            found.append(Mutant(path, number, match.start(), match.group(), BOOLEAN[match.group()],
                                "boolean"))
        for match in NEGATION.finditer(code):
            found.append(Mutant(path, number, match.start(), "!", "", "negation dropped"))
        removed = statement_mutant(path, number, line, code, codes[index - 1] if index else "")
        if removed:
            found.append(removed)
    return found


def where(mutant):
    """file:line:column, the column counted from 1 as compilers count it."""
    return f"{mutant.path}:{mutant.line}:{mutant.column + 1}"


def apply(text, mutant):
    lines = text.split("\n")
    line = lines[mutant.line - 1]
    assert line[mutant.column:mutant.column + len(mutant.original)] == mutant.original, mutant
    lines[mutant.line - 1] = (line[:mutant.column] + mutant.replacement +
                              line[mutant.column + len(mutant.original):])
    return "\n".join(lines), lines[mutant.line - 1]


def sample(mutants, count, seed):
    """`count` mutants, taken from each file in turn, each file's in an
    order the seed shuffles."""
    rng = random.Random(seed)
    by_file = collections.OrderedDict()
    for mutant in mutants:
        by_file.setdefault(mutant.path, []).append(mutant)
    for group in by_file.values():
        rng.shuffle(group)
    chosen = []
    while len(chosen) < count and any(by_file.values()):
        for group in by_file.values():
            if group and len(chosen) < count:
                chosen.append(group.pop())
    return sorted(chosen, key=lambda m: (m.path, m.line, m.column, m.replacement))


def run(command, cwd, timeout=None, environment=None):
    """Runs `command` in a process group of its own, and ends the whole
    group after it: a tool a hung test started must not outlive the test,
    holding the pipe open or the processors busy."""
    process = subprocess.Popen(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               env=environment, start_new_session=True)
    try:
        output, _ = process.communicate(timeout=timeout)
        status = process.returncode
    except subprocess.TimeoutExpired:
        output, status = b"timed out", None
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    if status is None:
        process.communicate()
    return status, output.decode(errors="replace")


def copy_tree(scratch):
    """The work tree's tracked files, as they are now, in `scratch`. Only a
    file that differs is copied, and it gets a new time, so that a kept
    build rebuilds what changed, a mutant left by a run cut short too."""
    names = subprocess.run(["git", "ls-files", "-z"], cwd=ROOT, check=True,
                           stdout=subprocess.PIPE).stdout.decode().split("\0")
    for name in filter(None, names):
        source, target = os.path.join(ROOT, name), os.path.join(scratch, name)
        if not os.path.exists(source):
            continue
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if not os.path.exists(target) or not filecmp.cmp(source, target, shallow=False):
            shutil.copyfile(source, target)
            shutil.copymode(source, target)


def compiled_sources(build):
    """The files of src/ and its folders that this build compiles: its .cc
    files, and every header, which they include."""
    with open(os.path.join(build, "compile_commands.json")) as file:
        units = {os.path.relpath(os.path.realpath(entry["file"]), os.path.realpath(os.path.dirname(build)))
                 for entry in json.load(file)}
    found = []
    for folder, _, names in os.walk(os.path.join(ROOT, "src")):
        for name in names:
            path = os.path.relpath(os.path.join(folder, name), ROOT)
            if name.endswith(".h") or (name.endswith(".cc") and path in units):
                found.append(path)
    return sorted(found)


# The suite as the test preset runs it, stopping at the first failure.
# Four tests at once on two processors: they wait on their writer threads
# and files more than they compute.
SUITE = ["ctest", "-j4", "--stop-on-failure", "-LE", "large_file"]
# The files whose faults may show only as a race: their mutants that pass
# the suite are built and run again under ThreadSanitizer, as the tsan
# preset runs them.
THREADED = ("src/stream_merge.cc", "src/stream_merge.h", "src/writer_thread_pthread.cc",
            "src/writer_thread.h", "src/output_gather.cc")
TSAN_FLAVOUR = ["-DCMAKE_CXX_COMPILER=clang++", "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                "-DNIMBRAL_TSAN=ON"]
TSAN_SUITE = ["ctest", "-j4", "--stop-on-failure", "-LE", "large_file", "-E", "differential"]
TSAN_ENVIRONMENT = dict(os.environ, TSAN_OPTIONS="halt_on_error=1:exitcode=66")
# Every mutant that passes is built once more with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the quick unit tests, in one process
# (the slow ones would double the check's time for little): a fault that
# reads or writes out of bounds, one byte past a buffer say, often changes
# no output but is reported there.
SANITIZE_FLAVOUR = ["-DCMAKE_CXX_COMPILER=clang++", "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                    "-DNIMBRAL_SANITIZE=ON"]
SANITIZE_SUITE = ["ctest", "-j4", "--stop-on-failure", "-L", "^unit$"]
SANITIZE_DEADLINE_FACTOR = 3
# The families whose runs of the unit tests the sanitizers' look leaves out
# for a mutant outside them, as the tests name them.
OTHER_FAMILIES = ("SSE2", "AVX2", "AVX512BW", "NEON", "SIMD128")
# The end-to-end and differential runs again with one scan family forced
# (named end_to_end_FAMILY, differential_FAMILY) can only catch a fault in
# the families themselves or in the test build's choice of one (in main):
# every family gives the same masks, which the unit tests check for each,
# and the other runs take the fastest. A mutant elsewhere skips them.
FAMILY_FORCED_TEST = re.compile(r"^(end_to_end|differential)_")
FAMILY_FORCING_SOURCES = re.compile(r"^src/(scan/|main\.cc$)")
# A test's deadline: this many times the slowest unmutated time of its
# tier, and never under the tier's floor. The quick tier (the unit tests,
# each under a second) has a short floor, so that a mutant that deadlocks
# a reader test ends in seconds; the slow tier holds the runs of the tool.
DEADLINE_FACTOR = 5
QUICK_TEST_SECONDS = 1.0
QUICK_DEADLINE_FLOOR = 3
SLOW_DEADLINE_FLOOR = 10

Tier = collections.namedtuple("Tier", "names deadline")

# A test ctest reports as passed, with its time.
PASSED = re.compile(r"Test +#\d+: (\S+) \.+ +Passed +([0-9.]+) sec")
# A test ctest reports as failed, timed out or crashed, by name.
FAILED = re.compile(r"Test +#\d+: (.+?) \.{3,} *\*+(?:Failed|Timeout|Exception)")
# What a regular expression of ctest's would take for a special character.
SPECIAL = re.compile(r"([][.*+?^$|()\\])")
# How many of the tests that killed a file's mutants are tried first on
# its next ones.
KILLERS_KEPT = 3


def failed_tests(log):
    return FAILED.findall(log)


def only(names):
    """A ctest -R expression that selects just the tests `names`."""
    return "^(" + "|".join(SPECIAL.sub(r"\\\1", name) for name in names) + ")$"


def tiers(log):
    """The tests the unmutated suite passed, in a quick and a slow tier,
    each with its deadline."""
    times = {name: float(seconds) for name, seconds in PASSED.findall(log)}
    made = []
    for quick, floor in ((True, QUICK_DEADLINE_FLOOR), (False, SLOW_DEADLINE_FLOOR)):
        names = sorted(n for n, t in times.items() if (t < QUICK_TEST_SECONDS) == quick)
        slowest = max((times[n] for n in names), default=0.0)
        made.append(Tier(names, max(floor, DEADLINE_FACTOR * slowest)))
    return made


def configure(scratch, build, flavour):
    """Configures `build`, its tests without deadlines of their own, so
    that the check's (ctest --timeout) reach them."""
    status, log = run(["cmake", "-S", scratch, "-B", build, "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON",
                       "-DNIMBRAL_TEST_DEADLINES=OFF"] + flavour, scratch)
    if status != 0:
        sys.exit("mutation check: configuring failed\n" + log)


def baseline(scratch, build, suite, environment=None):
    """Builds the unmutated tree and runs its suite; returns its tiers."""
    status, log = run(["cmake", "--build", build, "-j2"], scratch)
    start = time.monotonic()
    suite_status, suite_log = run(suite, build, environment=environment)
    if status != 0 or suite_status != 0:
        sys.exit("mutation check: the unmutated tree does not pass its suite\n" + log + suite_log)
    made = tiers(suite_log)
    print(f"the unmutated suite ({os.path.basename(build)}) passes in "
          f"{time.monotonic() - start:.0f} s; deadline " +
          ", ".join(f"{tier.deadline:.0f} s a test for {len(tier.names)}" for tier in made),
          flush=True)
    return made


def stages(tiers_run, killers, path):
    """The runs of the suite for a mutant of `path`: first the tests in
    `killers`, then the rest, tier by tier, each with its tier's deadline."""
    wanted = [Tier([n for n in tier.names
                    if FAMILY_FORCING_SOURCES.match(path) or not FAMILY_FORCED_TEST.match(n)],
                   tier.deadline) for tier in tiers_run]
    first = [Tier([n for n in killers if n in tier.names], tier.deadline) for tier in wanted]
    rest = [Tier([n for n in tier.names if n not in killers], tier.deadline) for tier in wanted]
    return [tier for tier in first + rest if tier.names]


def test(scratch, build, suite, tiers_run, killers, path, environment=None):
    """Builds a mutant of `path` and runs the suite on it, first the tests
    in `killers` (those that killed mutants of the same file before), which
    mostly kill this one too in a second; returns its outcome, and adds the
    test that killed it to the front of `killers`."""
    status, _ = run(["cmake", "--build", build, "-j2"], scratch, timeout=600)
    if status != 0:
        return "not built"
    for stage in stages(tiers_run, killers, path):
        status, log = run(suite + ["-R", only(stage.names), "--timeout", str(int(stage.deadline))],
                          build, environment=environment,
                          timeout=len(stage.names) * stage.deadline + 60)
        if status != 0:
            for name in failed_tests(log)[:1]:
                if name in killers:
                    killers.remove(name)
                killers.insert(0, name)
                del killers[KILLERS_KEPT:]
            return "timed out" if status is None or "***Timeout" in log else "killed"
    return "survived"


def sanitized(scratch, build, slow_tests, deadline, path=""):
    """Builds a mutant's unit tests with the sanitizers and runs the quick
    ones in one process, on the plain scan family only unless the mutant
    is in a family's file (every family runs the same line loop); returns
    its outcome."""
    status, _ = run(["cmake", "--build", build, "-j2", "--target", "nimbral_tests"], scratch,
                    timeout=600)
    if status != 0:
        return "not built"
    command = [os.path.join(build, "tests", "nimbral_tests")]
    left_out = list(slow_tests)
    if not FAMILY_FORCING_SOURCES.match(path):
        left_out += ["*_%s_*" % family for family in OTHER_FAMILIES]
    if left_out:
        command.append("--gtest_filter=-" + ":".join(left_out))
    status, _ = run(command, build, timeout=deadline)
    if status is None:
        return "timed out"
    return "survived" if status == 0 else "killed"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--sample", type=int)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--file", action="append", default=[])
    parser.add_argument("--line", action="append", default=[])
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--sanitize", action="store_true")
    parser.add_argument("--no-sanitizers-look", action="store_true")
    parser.add_argument("--keep")
    options = parser.parse_args()

    scratch = options.keep or tempfile.mkdtemp(prefix="nimbral-mutation-")
    os.makedirs(scratch, exist_ok=True)
    build = os.path.join(scratch, "build")
    tsan_build = os.path.join(scratch, "build-tsan")
    sanitize_build = os.path.join(scratch, "build-sanitize")
    copy_tree(scratch)
    flavour = (["-DCMAKE_BUILD_TYPE=Debug", "-DCMAKE_CXX_COMPILER=clang++", "-DNIMBRAL_SANITIZE=ON"]
               if options.sanitize else ["-DCMAKE_BUILD_TYPE=Release", "-DNIMBRAL_LTO=OFF"])
    configure(scratch, build, flavour)

    lines = {tuple(place.rsplit(":", 1)) for place in options.line}
    files = options.file or sorted({path for path, _ in lines}) or compiled_sources(build)
    mutants = [m for path in files for m in mutants_of(path)
               if not lines or (m.path, str(m.line)) in lines]
    if options.sample is not None:
        mutants = sample(mutants, options.sample, options.seed)
    print(f"{len(mutants)} mutants in {len(set(m.path for m in mutants))} files"
          + (f", seed {options.seed}" if options.sample is not None else ""), flush=True)
    if options.list:
        for mutant in mutants:
            print(f"{where(mutant)}: {mutant.kind}: {mutant.original!r} -> "
                  f"{mutant.replacement!r}")
        return 0

    suite_tiers = baseline(scratch, build, SUITE)
    tsan_tiers = None
    if any(m.path in THREADED for m in mutants):
        configure(scratch, tsan_build, TSAN_FLAVOUR)
        tsan_tiers = baseline(scratch, tsan_build, TSAN_SUITE, TSAN_ENVIRONMENT)
    sanitize_tiers = None
    if not options.sanitize and not options.no_sanitizers_look and mutants:
        configure(scratch, sanitize_build, SANITIZE_FLAVOUR)
        sanitize_tiers = baseline(scratch, sanitize_build, SANITIZE_SUITE)
        start = time.monotonic()
        if sanitized(scratch, sanitize_build, sanitize_tiers[1].names, 600) != "survived":
            sys.exit("mutation check: the unmutated quick unit tests fail under the sanitizers")
        sanitize_deadline = max(30, SANITIZE_DEADLINE_FACTOR * (time.monotonic() - start))
        print(f"its quick unit tests in one process: {time.monotonic() - start:.0f} s; "
              f"deadline {sanitize_deadline:.0f} s", flush=True)

    results = collections.Counter()
    by_file = collections.defaultdict(collections.Counter)
    killers = collections.defaultdict(list)
    tsan_killers = collections.defaultdict(list)
    survivors = []
    began = time.monotonic()
    for index, mutant in enumerate(mutants, 1):
        target = os.path.join(scratch, mutant.path)
        with open(target) as file:
            original = file.read()
        mutated, changed_line = apply(original, mutant)
        with open(target, "w") as file:
            file.write(mutated)
        mutant_began = time.monotonic()
        outcome = test(scratch, build, SUITE, suite_tiers, killers[mutant.path], mutant.path)
        if outcome == "survived" and mutant.path in THREADED:
            outcome = test(scratch, tsan_build, TSAN_SUITE, tsan_tiers, tsan_killers[mutant.path],
                           mutant.path, TSAN_ENVIRONMENT)
            if outcome != "survived":
                outcome += " by ThreadSanitizer"
        if outcome == "survived" and sanitize_tiers is not None:
            outcome = sanitized(scratch, sanitize_build, sanitize_tiers[1].names,
                                sanitize_deadline, mutant.path)
            if outcome != "survived":
                outcome += " by the sanitizers"
        with open(target, "w") as file:
            file.write(original)
        results[outcome] += 1
        by_file[mutant.path][outcome] += 1
        print(f"[{index}/{len(mutants)}] {outcome} in {time.monotonic() - mutant_began:.0f} s: "
              f"{where(mutant)}: {mutant.kind}: {mutant.original!r} -> {mutant.replacement!r}",
              flush=True)
        if outcome == "survived":
            survivors.append((mutant, changed_line.strip()))
    # The scratch tree as it was, for a later run that reuses it.
    for made in (build, tsan_build, sanitize_build):
        if os.path.isdir(made):
            run(["cmake", "--build", made, "-j2"], scratch)

    minutes = (time.monotonic() - began) / 60
    caught = len(mutants) - len(survivors)
    print(f"\n{len(mutants)} mutants in {minutes:.1f} min: " +
          ", ".join(f"{count} {outcome}" for outcome, count in sorted(results.items())) +
          (f"; the suite catches {100 * caught / len(mutants):.0f}%" if mutants else ""))
    print("\nper file:")
    for path, counts in sorted(by_file.items()):
        total = sum(counts.values())
        print(f"  {path}: {total} mutants, " +
              ", ".join(f"{count} {outcome}" for outcome, count in sorted(counts.items())))
    if survivors:
        print("survivors:")
        for mutant, line in survivors:
            print(f"  {where(mutant)}: {mutant.kind}: {mutant.original!r} -> "
                  f"{mutant.replacement!r}\n      {line}")
    if not options.keep:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
