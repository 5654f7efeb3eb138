"""python -m nimbral input-file output-file [magnitude-file]: the command."""

import os
import sys

from . import _nimbral

FAILURE = 255


def main(argv):
    if len(argv) < 3:
        sys.stdout.write("NIMBRAL needs as command-line arguments the name of the\n"
                         "input and output .TLEs.\n")
        return FAILURE
    status, said = _nimbral.title_files(os.fsencode(argv[1]), os.fsencode(argv[2]),
                                        os.fsencode(argv[3]) if len(argv) > 3 else None)
    sys.stdout.flush()
    sys.stdout.buffer.write(said)
    sys.stdout.flush()
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
