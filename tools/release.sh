#!/usr/bin/env bash
# Makes a release of the commit checked out, in dist/: the Debian packages
# for amd64, arm64 and armhf (the tool, the library and its development
# files), the Windows zip, the web page's zip, the npm
# package, the source tarball (also the Python source distribution), the
# Python wheel, and SHA256SUMS. Each system is configured afresh, built and tested by its
# workflow preset and packaged by its package preset; the packages must
# pass lintian with no error or warning.
#
# The bytes depend on the commit alone: every time stamp is the commit's
# (SOURCE_DATE_EPOCH), no build path reaches a binary, and archives list
# their files in a fixed order with fixed owners and modes. A release of
# the same commit from another clone, in another directory, on a machine
# with the same Debian packages, is the same file for file.
#
#   bash tools/release.sh
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -n "$(git status --porcelain)" ]; then
  echo "release: the work tree has uncommitted changes; a release is made from a commit:" >&2
  git status --short >&2
  exit 1
fi

SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH LC_ALL=C.UTF-8 TZ=UTC
umask 022

rm -rf dist build-packages
mkdir dist
# Configured afresh, built and tested by a preset's workflow; CI, which has
# just run every suite on this commit, sets NIMBRAL_RELEASE_TESTED=1 and
# the release is only configured and built.
build_preset() {
  if [ "${NIMBRAL_RELEASE_TESTED:-}" = 1 ]; then
    cmake --preset "$1" --fresh
    cmake --build --preset "$1"
  else
    cmake --workflow --preset "$1" --fresh
  fi
}

for preset in test arm64 armhf windows; do
  build_preset "$preset"
  cpack --preset "$preset"
done
cp build-packages/*/nimbral_*.deb build-packages/*/libnimbral*.deb build-packages/*/nimbral-*.zip dist/

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)

# The web preset after the test preset: its browser test compares the
# page's output with the native tool's. The page's zip unpacks to a
# folder whose index.html opens by a double click; the npm package is
# packed by npm, whose tarballs have fixed times and modes.
build_preset web
web=nimbral-$version-web
mkdir "build-packages/$web"
cp build-web/web/* "build-packages/$web/"
python3 tools/reproducible_zip.py "dist/$web.zip" "build-packages/$web"
cp "build-web/nimbral-$version.tgz" dist/

# The source tarball is also the Python package's source distribution:
# the tree with the package's PKG-INFO at its top. The wheel, for this
# machine's Debian Python, is built from it by pip, offline.
/usr/bin/python3 setup.py --quiet egg_info --egg-base build-packages
git archive --format=tar --prefix="nimbral-$version/" --add-file=build-packages/nimbral.egg-info/PKG-INFO HEAD |
  gzip -9n >"dist/nimbral-$version.tar.gz"
/usr/bin/python3 -m pip wheel --quiet --no-deps --no-index --no-build-isolation --no-cache-dir \
  --disable-pip-version-check --wheel-dir dist "dist/nimbral-$version.tar.gz"

lintian --fail-on error,warning dist/*.deb
(cd dist && sha256sum -- *.deb *.zip *.tgz *.tar.gz *.whl >SHA256SUMS)
echo "release $version of $(git rev-parse --short HEAD) in dist/:"
cat dist/SHA256SUMS
