#!/bin/sh
# Runs a Windows program under wine64 for CTest. The test preset names a
# fresh prefix in the build tree; `wine-run.sh --start` and `--stop` start
# and stop the one wineserver, with the prefix's services, that all the
# programs of a test run share: started for each program, it would cost
# seconds, and the services would hold the program's output open until they
# end, so its caller would wait for them.
set -e
: "${WINEPREFIX:=${TMPDIR:-/tmp}/nimbral-wineprefix}"
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
case "$1" in
  --start)
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    mkdir -p "$WINEPREFIX"
    /usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1
    exec /usr/lib/wine/wine64 wineboot --init </dev/null >/dev/null 2>&1 ;;
  --stop)
    exec /usr/lib/wine/wineserver -k ;;
esac
exec /usr/lib/wine/wine64 "$@"
