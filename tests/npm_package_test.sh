#!/usr/bin/env bash
# Installs the npm package into a fresh prefix, offline (it has no
# dependencies), runs the end-to-end tests against its `nimbral` command,
# its JavaScript API's tests, its fault table and the READMEs' examples
# against the tool built
# for Node.js (and the native tool, where NIMBRAL_NATIVE_TOOL and
# NIMBRAL_FAULT_SHIM name them), and
# compiles a small TypeScript example against its declarations
# (TypeScript from npm, installed once into the build tree).
# Usage: npm_package_test.sh PACKAGE.tgz TOOL.js BUILD_DIR PYTHON
set -euo pipefail
package=$1
tool=$2
build=$3
python=$4
tests=$(cd "$(dirname "$0")" && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

npm install --offline --no-audit --no-fund --no-update-notifier --prefix "$prefix" "$package" >/dev/null
"$python" "$tests/end_to_end_test.py" --system Emscripten -- "$prefix/node_modules/.bin/nimbral"

NIMBRAL_PACKAGE=$prefix/node_modules/nimbral NIMBRAL_TOOL=$tool node --test "$tests/npm_api_test.js"

# The fault table: against the native tool too, where it has been built.
if [ ! -x "${NIMBRAL_NATIVE_TOOL:-}" ] || [ ! -f "${NIMBRAL_FAULT_SHIM:-}" ]; then
  echo "no native tool and fault shim built (the test preset's): faults held to the tool for Node.js alone"
  unset NIMBRAL_NATIVE_TOOL NIMBRAL_FAULT_SHIM
fi
NIMBRAL_PACKAGE=$prefix/node_modules/nimbral NIMBRAL_TOOL=$tool node --test "$tests/npm_faults_test.js"
NIMBRAL_PACKAGE=$prefix/node_modules/nimbral NIMBRAL_TOOL=$tool node --test "$tests/npm_examples_test.js"

tools=$build/npm-tools
if [ ! -x "$tools/node_modules/.bin/tsc" ] || [ ! -d "$tools/node_modules/@types/node" ]; then
  npm install --prefix "$tools" --no-audit --no-fund --no-update-notifier typescript@5.9.3 @types/node@20 >/dev/null
fi
# Node.js's declarations, from CommonJS and from an ES module; the
# browser's, from a project with the DOM's types alone.
cp "$tests/npm_types_example.ts" "$prefix/example.ts"
cp "$tests/npm_types_example.ts" "$prefix/example.mts"
(cd "$prefix" && NODE_PATH=$tools/node_modules "$tools/node_modules/.bin/tsc" --noEmit --strict \
   --module nodenext --moduleResolution nodenext --target es2022 --types node --typeRoots "$tools/node_modules/@types" \
   example.ts example.mts)
cp "$tests/npm_types_browser.ts" "$prefix/browser.ts"
(cd "$prefix" && "$tools/node_modules/.bin/tsc" --noEmit --strict --module esnext --moduleResolution bundler \
   --customConditions browser --target es2022 --lib es2022,dom --typeRoots ./no-types browser.ts)
echo "the declarations compile with TypeScript's checks, for Node.js and for browsers"
