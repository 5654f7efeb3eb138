"""The tool under test as the Python tests start it.

CTest passes the command after `--`: the built program, with the emulator
that runs it in front when the build is for another system (wine for
Windows, qemu-user for other processors). Options before `--`:

  --system NAME               the system the tool was built for (Linux, Windows)
  --close-failure-shim PATH   the preloaded library that makes fclose fail
"""

import subprocess
import sys

SYSTEM = "Linux"
SHIM = None
COMMAND = []


def parse(argv):
    """Takes the options and the command from `argv`; returns the rest."""
    global SYSTEM, SHIM, COMMAND
    if "--" not in argv:
        sys.exit("usage: %s [--system NAME] [--close-failure-shim PATH] [options] -- COMMAND..."
                 % argv[0])
    split = argv.index("--")
    options, COMMAND = argv[1:split], argv[split + 1:]
    rest = [argv[0]]
    while options:
        option = options.pop(0)
        if option == "--system":
            SYSTEM = options.pop(0)
        elif option == "--close-failure-shim":
            SHIM = options.pop(0)
        else:
            rest.append(option)
    return rest


def windows():
    return SYSTEM == "Windows"


def messages(text):
    """`text` as the tool prints it: standard output is a text stream, so
    its line ends are the system's."""
    return text.replace(b"\n", b"\r\n") if windows() else text


# The tool ends with 0 or 255 and nothing else. Wine now and then fails to
# start a program (about once in a thousand starts here) and ends with 1,
# having printed nothing and run nothing; such a start is tried again.
EMULATOR_START_FAILURE = 1
START_TRIES = 3


def run(args, cwd, env=None, timeout=60, stdin=b""):
    """Runs the tool on `args` in `cwd`, with `stdin` on its standard input;
    returns the CompletedProcess."""
    for _ in range(START_TRIES):
        done = subprocess.run([*COMMAND, *args], cwd=cwd, env=env, timeout=timeout, input=stdin,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if not (windows() and done.returncode == EMULATOR_START_FAILURE and not done.stdout
                and not done.stderr):
            break
    return done
