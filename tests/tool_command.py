"""The tool under test as the Python tests start it.

CTest passes the command after `--`: the built program, with the emulator
that runs it in front when the build is for another system (wine for
Windows, qemu-user for other processors). Options before `--`:

  --system NAME       the system the tool was built for (Linux, Windows,
                      Emscripten)
  --fault-shim PATH   the preloaded library that makes the system fail
  --scan NAME         run the scan family NAME: the command is a test build
                      that takes it from NIMBRAL_SCAN and says on standard
                      error which family it runs, which every run checks. If
                      this processor cannot run that family, the test is
                      skipped with the reason (exit status SKIPPED).
"""

import os
import subprocess
import sys

SYSTEM = "Linux"
SHIM = None
SCAN = None
COMMAND = []
SKIPPED = 77  # what the test build ends with for a family it cannot run


def parse(argv):
    """Takes the options and the command from `argv`; returns the rest."""
    global SYSTEM, SHIM, SCAN, COMMAND
    if "--" not in argv:
        sys.exit("usage: %s [--system NAME] [--fault-shim PATH] [--scan NAME] [options] "
                 "-- COMMAND..." % argv[0])
    split = argv.index("--")
    options, COMMAND = argv[1:split], argv[split + 1:]
    rest = [argv[0]]
    while options:
        option = options.pop(0)
        if option == "--system":
            SYSTEM = options.pop(0)
        elif option == "--fault-shim":
            SHIM = options.pop(0)
        elif option == "--scan":
            SCAN = options.pop(0)
        else:
            rest.append(option)
    if SCAN is not None:
        skip_unless_runnable()
    return rest


def windows():
    return SYSTEM == "Windows"


def web():
    """The WebAssembly build, run under Node.js."""
    return SYSTEM == "Emscripten"


def messages(text):
    """`text` as the tool prints it: standard output is a text stream, so
    its line ends are the system's."""
    return text.replace(b"\n", b"\r\n") if windows() else text


# The tool ends with 0 or 255 and nothing else. Wine now and then fails to
# start a program (about once in a thousand starts here) and ends with 1,
# having printed nothing and run nothing; such a start is tried again.
EMULATOR_START_FAILURE = 1
START_TRIES = 3


def start(args, cwd, env, timeout, stdin):
    for _ in range(START_TRIES):
        done = subprocess.run([*COMMAND, *args], cwd=cwd, env=env, timeout=timeout, input=stdin,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if not (windows() and done.returncode == EMULATOR_START_FAILURE and not done.stdout
                and not done.stderr):
            break
    return done


# Every processor runs this family: a build that says it cannot is wrong,
# and its tests fail rather than skip.
ALWAYS_RUNNABLE = "plain"


def skip_unless_runnable():
    """Ends the test, skipped, if this processor cannot run SCAN."""
    env = dict(os.environ, NIMBRAL_SCAN=SCAN)
    done = start([], None, env, 60, b"")
    if done.returncode == SKIPPED:
        said = done.stderr.decode(errors="replace").strip()
        if SCAN == ALWAYS_RUNNABLE:
            sys.exit("the test build says it cannot run the %s scan: %s" % (SCAN, said))
        print("skipped: %s" % said)
        sys.exit(SKIPPED)


def environment(env=None):
    """The environment a run gets: with --scan, naming that family."""
    if SCAN is None:
        return env
    return dict(env if env is not None else os.environ, NIMBRAL_SCAN=SCAN)


def past_scan_line(stderr):
    """What the tool wrote on its standard error, less, with --scan, the
    line that says it runs that family, which must come first."""
    if SCAN is None:
        return stderr
    said = messages(b"scan: %s\n" % SCAN.encode())
    if not stderr.startswith(said):
        raise AssertionError("the tool did not say it runs the %s scan: %r" % (SCAN, stderr))
    return stderr[len(said):]


def run(args, cwd, env=None, timeout=60, stdin=b""):
    """Runs the tool on `args` in `cwd`, with `stdin` on its standard input;
    returns the CompletedProcess. With --scan, checks that the tool ran that
    family and takes what it said of it from the standard error."""
    done = start(args, cwd, environment(env), timeout, stdin)
    done.stderr = past_scan_line(done.stderr)
    return done
