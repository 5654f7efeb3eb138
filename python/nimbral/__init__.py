"""nimbral: title lines for two-line element (TLE) files from a magnitude file.

Every element set whose catalogue number has a record in the magnitude file
gets a title line (line 0) built from that record: an old title is
replaced, a missing one inserted. Every other byte passes through unchanged.

    import nimbral
    result = nimbral.title(elements, magnitudes)       # bytes in, bytes out
    titler = nimbral.Titler(magnitudes)                 # the same in pieces
    out = titler.feed(chunk) + ... + titler.end()
    nimbral.title_file("in.tle", "out.tle", "in.mag")   # files, as the command

Inputs are bytes, bytearray, memoryview or str (its UTF-8 bytes).
"""

import os
from typing import List, NamedTuple, Optional, Tuple, Union

from . import _nimbral

__all__ = ["Error", "Result", "Titler", "title", "title_file", "__version__"]
__version__ = _nimbral.VERSION

Data = Union[bytes, bytearray, memoryview, str]
Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


class Error(OSError):
    """A failure of title_file: its str is what the command line says,
    a line for each file that failed."""


class Result(NamedTuple):
    """What title() made: the titled file, the element sets found, those
    whose title is now their record's, and the first titles placed as
    (catalogue number, title line without its line end)."""

    output: bytes
    sets: int
    titled: int
    titles: List[Tuple[str, str]]


def _bytes(data: Data, what: str) -> Union[bytes, bytearray, memoryview]:
    if isinstance(data, str):
        return data.encode("utf-8")
    if isinstance(data, (bytes, bytearray, memoryview)):
        return data
    raise TypeError(f"{what} must be bytes, bytearray, memoryview or str, not {type(data).__name__}")


class Titler:
    """Titles an element file fed in pieces of any size: feed() returns the
    output ready so far, end() the rest. Any cut gives the same bytes."""

    def __init__(self, magnitudes: Data) -> None:
        self._run = _nimbral.Run(bytes(_bytes(magnitudes, "magnitudes")))

    def feed(self, chunk: Data) -> bytes:
        return self._run.feed(_bytes(chunk, "chunk"))

    def end(self) -> bytes:
        return self._run.end()

    def _result(self, output: bytes) -> Result:
        sets, titled, titles = self._run.counts()
        return Result(output, sets, titled,
                      [(number.decode("ascii", "replace"),
                        line.rstrip(b"\r\n").decode("utf-8", "replace")) for number, line in titles])


def title(elements: Data, magnitudes: Data) -> Result:
    """Titles the element file `elements` from the magnitude file
    `magnitudes`, both in memory."""
    titler = Titler(magnitudes)
    output = titler.feed(_bytes(elements, "elements")) + titler.end()
    return titler._result(output)


def title_file(input: Path, output: Path, magnitudes: Optional[Path] = None) -> None:
    """Titles the file `input` into `output` from `magnitudes` (by default
    skyglint.mag) as the command line does: the same refusals, the same
    speed. A failure raises Error with the command's message."""
    status, said = _nimbral.title_files(os.fsencode(input), os.fsencode(output),
                                        None if magnitudes is None else os.fsencode(magnitudes))
    if status != 0:
        raise Error(said.decode("utf-8", "surrogateescape").rstrip("\n"))
