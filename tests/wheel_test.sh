#!/usr/bin/env bash
# Installs the Python wheel into a fresh virtual environment, offline, as
# a user would; the package installed must title as the tool does, as a
# command and in memory, and pass the package's tests.
# Usage: wheel_test.sh WHEEL TOOL SOURCE_DIR
set -euo pipefail
wheel=$(realpath "$1")
tool=$(realpath "$2")
source=$(cd "$3" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 -m venv "$work/venv"
"$work/venv/bin/python" -m pip install --quiet --no-index --disable-pip-version-check "$wheel"
python=$work/venv/bin/python

cd "$work"
for pair in examples/sample.tle:examples/sample.mag tests/fixtures/catalogue-lf.tle:tests/fixtures/catalogue.mag \
            tests/fixtures/catalogue-crlf.tle:tests/fixtures/catalogue.mag; do
  elements=$source/${pair%%:*}
  magnitudes=$source/${pair##*:}
  "$tool" "$elements" expected.tle "$magnitudes"
  "$python" -m nimbral "$elements" got.tle "$magnitudes"
  cmp expected.tle got.tle
  "$python" -c 'import sys, nimbral
with open(sys.argv[1], "rb") as e, open(sys.argv[2], "rb") as m:
    sys.stdout.buffer.write(nimbral.title(e.read(), m.read()).output)' "$elements" "$magnitudes" > got.tle
  cmp expected.tle got.tle
done
status=0
said=$("$python" -m nimbral missing.tle out.tle 2>&1) || status=$?
[ "$status" = 255 ] && [ "$said" = "missing.tle not opened" ] ||
  { echo "python -m nimbral: '$said', status $status"; exit 1; }

# The package's own tests, importing the installed package: Debian's
# pytest and Skyfield are outside the environment, so they run on
# Debian's Python with the environment's packages first on the path.
site=$("$python" -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')
PYTHONPATH=$site NIMBRAL_TOOL=$tool /usr/bin/python3 -m pytest -q -p no:cacheprovider "$source/tests/python"
echo "the wheel installs offline into a fresh environment and titles as the tool does"
