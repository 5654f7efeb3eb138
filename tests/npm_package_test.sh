#!/usr/bin/env bash
# Installs the npm package into a fresh prefix, offline (it has no
# dependencies), runs the end-to-end tests against the installed `nimbral`,
# and calls the JavaScript API once for a titled file and once for a
# failure.
# Usage: npm_package_test.sh PACKAGE.tgz PYTHON
set -euo pipefail
package=$1
python=$2
tests=$(cd "$(dirname "$0")" && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

npm install --offline --no-audit --no-fund --no-update-notifier --prefix "$prefix" "$package" >/dev/null
"$python" "$tests/end_to_end_test.py" --system Emscripten -- "$prefix/node_modules/.bin/nimbral"

cd "$prefix"
cp "$tests/fixtures/catalogue-lf.tle" "$tests/fixtures/catalogue.mag" .
NODE_PATH=$prefix/node_modules node -e '
  const assert = require("assert");
  const fs = require("fs");
  const { titleFile } = require("nimbral");
  const [expected] = process.argv.slice(1);
  assert.deepStrictEqual(titleFile("catalogue-lf.tle", "out.tle", "catalogue.mag"), { status: 0, messages: "" });
  assert.ok(fs.readFileSync("out.tle").equals(fs.readFileSync(expected)));
  assert.deepStrictEqual(titleFile("catalogue-lf.tle", "out.tle", "stars.mag"),
                         { status: 255, messages: "stars.mag not opened\n" });
  console.log("the JavaScript API titles and fails as the command does");
' "$tests/fixtures/catalogue-lf.titled.tle"
