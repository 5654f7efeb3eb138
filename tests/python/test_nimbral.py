"""The Python package, as a Python user meets it: bytes in memory, pieces,
files and the command, held to the native tool's output on the same cases.

Run by CTest with PYTHONPATH naming the built package and NIMBRAL_TOOL the
built tool."""

import io
import os
import random
import subprocess
import sys
import threading

import pytest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import nimbral  # noqa: E402
from tle_lines import element_line, element_set  # noqa: E402

TOOL = os.environ["NIMBRAL_TOOL"]
HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(os.path.dirname(HERE), "fixtures")
EXAMPLES = os.path.join(os.path.dirname(os.path.dirname(HERE)), "examples")


def read(path):
    with open(path, "rb") as file:
        return file.read()


def generated_case():
    """Sets with and without records, old titles and none, CR LF, a long
    line and a set without its line 2."""
    rng = random.Random(7)
    elements = b""
    for number in range(1, 60):
        catalogue = f"{number:05}"
        end = b"\r\n" if number % 3 == 0 else b"\n"
        title = b"OLD" if number % 2 else None
        elements += element_set(catalogue, title, end)
        if number % 11 == 0:
            elements += b"x" * rng.randrange(100, 400) + b"\n"
        if number % 13 == 0:
            elements += element_line(1, catalogue)
    magnitudes = b"".join(f"{number:05}n NAME {number}\n".encode() for number in range(2, 60, 3))
    return elements, magnitudes


CASES = {
    "sample": (read(os.path.join(EXAMPLES, "sample.tle")), read(os.path.join(EXAMPLES, "sample.mag"))),
    "catalogue-lf": (read(os.path.join(FIXTURES, "catalogue-lf.tle")),
                     read(os.path.join(FIXTURES, "catalogue.mag"))),
    "catalogue-crlf": (read(os.path.join(FIXTURES, "catalogue-crlf.tle")),
                       read(os.path.join(FIXTURES, "catalogue.mag"))),
    "generated": generated_case(),
    "no records": (element_set("00005", b"OLD"), b""),
    "empty": (b"", b"00005n FIVE\n"),
}


@pytest.fixture(scope="module")
def expected(tmp_path_factory):
    """The native tool's output for each case."""
    work = tmp_path_factory.mktemp("tool")
    outputs = {}
    for name, (elements, magnitudes) in CASES.items():
        (work / "in.tle").write_bytes(elements)
        (work / "in.mag").write_bytes(magnitudes)
        subprocess.run([TOOL, "in.tle", "out.tle", "in.mag"], cwd=work, check=True)
        outputs[name] = (work / "out.tle").read_bytes()
    return outputs


@pytest.mark.parametrize("name", CASES)
def test_title_in_memory_as_the_tool(name, expected):
    elements, magnitudes = CASES[name]
    for given in (elements, bytearray(elements), memoryview(elements)):
        assert nimbral.title(given, magnitudes).output == expected[name]


def test_a_str_is_its_utf8_bytes_and_the_result_counts():
    elements = "# Bahnelemente für Ü\n" + element_set("00005", b"ALT").decode()
    result = nimbral.title(elements, "00005n FIVE\n")
    assert result.output == "# Bahnelemente für Ü\n".encode() + element_set("00005", b"FIVE")
    assert (result.sets, result.titled) == (1, 1)
    assert result.titles == [("00005", "FIVE")]


@pytest.mark.parametrize("name", CASES)
@pytest.mark.parametrize("cut", ["1", "7", "random"])
def test_titler_any_cut_gives_the_same_bytes(name, cut, expected):
    elements, magnitudes = CASES[name]
    rng = random.Random(len(elements))
    titler = nimbral.Titler(magnitudes)
    output, at = b"", 0
    while at < len(elements):
        size = {"1": 1, "7": 7}.get(cut) or rng.randrange(1, 5000)
        output += titler.feed(elements[at:at + size])
        at += size
    assert output + titler.end() == expected[name]


def test_a_titler_is_used_once():
    titler = nimbral.Titler(b"")
    titler.end()
    with pytest.raises(ValueError):
        titler.feed(b"x")
    with pytest.raises(TypeError):
        nimbral.Titler(b"").feed(12)


@pytest.mark.parametrize("name", CASES)
def test_title_file_as_the_tool(name, expected, tmp_path):
    elements, magnitudes = CASES[name]
    (tmp_path / "in.tle").write_bytes(elements)
    (tmp_path / "in.mag").write_bytes(magnitudes)
    nimbral.title_file(tmp_path / "in.tle", str(tmp_path / "out.tle"), os.fsencode(tmp_path / "in.mag"))
    assert (tmp_path / "out.tle").read_bytes() == expected[name]


def test_title_file_refuses_and_fails_with_the_tools_words(tmp_path):
    (tmp_path / "in.tle").write_bytes(element_set("00005", b"OLD"))
    (tmp_path / "in.mag").write_bytes(b"00005n FIVE\n")
    cases = [
        (("missing.tle", "out.tle", "in.mag"), "missing.tle not opened"),
        (("in.tle", "in.tle", "in.mag"), "in.tle not opened: it is also an input file"),
        (("in.tle", "out.tle", None), "skyglint.mag not opened"),
        (("in.tle", "/dev/full", "in.mag"), "/dev/full not written"),
    ]
    os.chdir(tmp_path)
    for args, message in cases:
        with pytest.raises(nimbral.Error) as raised:
            nimbral.title_file(*args)
        assert str(raised.value) == message
        assert isinstance(raised.value, OSError)
    assert (tmp_path / "in.tle").read_bytes() == element_set("00005", b"OLD")


def test_python_m_nimbral_is_the_command(tmp_path):
    (tmp_path / "in.tle").write_bytes(element_set("00005", b"OLD"))
    (tmp_path / "in.mag").write_bytes(b"00005n FIVE\n")
    for args in (["in.tle", "out.tle", "in.mag"], ["in.tle", "in.tle", "in.mag"], ["in.tle"],
                 ["missing.tle", "out.tle"]):
        tool = subprocess.run([TOOL, *args], cwd=tmp_path, capture_output=True)
        module = subprocess.run([sys.executable, "-m", "nimbral", *args], cwd=tmp_path,
                                capture_output=True)
        assert (module.returncode, module.stdout, module.stderr) == \
            (tool.returncode, tool.stdout, tool.stderr), args


def test_four_threads_at_once(expected):
    names = list(CASES) * 2
    results = {}

    def work(index, name):
        elements, magnitudes = CASES[name]
        titler = nimbral.Titler(magnitudes)
        results[index] = b"".join(titler.feed(elements[at:at + 4096])
                                  for at in range(0, len(elements), 4096)) + titler.end()

    for start in range(0, len(names), 4):
        threads = [threading.Thread(target=work, args=(index, names[index]))
                   for index in range(start, min(start + 4, len(names)))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    assert [results[index] for index in range(len(names))] == [expected[name] for name in names]


def test_a_reader_of_element_sets_reads_the_titles_the_tool_gives(expected):
    # Skyfield takes the line before a set's line 1, where it is no element
    # line, for its name.
    iokit = pytest.importorskip("skyfield.iokit")
    elements, magnitudes = CASES["catalogue-lf"]
    output = nimbral.title(elements, magnitudes).output
    names = [(satellite.model.satnum, satellite.name)
             for satellite in iokit.parse_tle_file(io.BytesIO(output))]
    lines = expected["catalogue-lf"].split(b"\n")
    given = [(int(lines[index][2:7]), lines[index - 1].decode().strip())
             for index in range(1, len(lines) - 1)
             if lines[index].startswith(b"1 ") and lines[index + 1].startswith(b"2 ")
             and not lines[index - 1].startswith((b"1 ", b"2 "))]
    assert [name for name in names if name[1] is not None] == given
    assert len(given) > 10


def test_the_readme_example_runs(tmp_path, expected):
    readme = os.path.join(os.path.dirname(os.path.dirname(HERE)), "python", "README.md")
    with open(readme, encoding="utf-8") as file:
        example = file.read().split("```python\n")[1].split("```")[0]
    elements, magnitudes = CASES["catalogue-lf"]
    (tmp_path / "catalogue.tle").write_bytes(elements)
    (tmp_path / "stars.mag").write_bytes(magnitudes)
    os.chdir(tmp_path)
    names = {"elements": elements, "magnitudes": magnitudes}
    exec(compile(example, readme, "exec"), names)
    assert names["result"].output == expected["catalogue-lf"]
    assert (tmp_path / "titled.tle").read_bytes() == expected["catalogue-lf"]
