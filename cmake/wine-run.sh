#!/bin/sh
# Runs a Windows program under wine64 for CTest. The test preset names a
# fresh prefix in the build tree; a wineserver kept running between
# programs saves each one a start-up of several seconds.
set -e
: "${WINEPREFIX:=${TMPDIR:-/tmp}/nimbral-wineprefix}"
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
/usr/lib/wine/wineserver -p30 2>/dev/null || true
exec /usr/lib/wine/wine64 "$@"
