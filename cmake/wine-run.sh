#!/bin/sh
# Runs a cross-built Windows program under Wine for CTest: wine-run.sh WINE-BINARY PROGRAM [ARGS...].
# ./dev sets WINEPREFIX to the project's own prefix and starts a persistent wine server in it first.
wine=$1
shift
: "${WINEPREFIX:=$(cd "$(dirname "$0")/.." && pwd)/build/wineprefix}"
export WINEPREFIX
: "${WINEDEBUG:=-all}"
export WINEDEBUG
exec "$wine" "$@"
