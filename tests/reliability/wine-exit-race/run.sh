#!/usr/bin/env bash
# By hand, never in CI: builds LateThread.c for 32-bit Windows, as it is, with WAIT_FIRST and with
# WAIT_FOR_ATTACH, and runs each RUNS times under Wine, JOBS at once, in the project's prefix (./dev wine-start
# first); prints how many runs ended with each exit status (139: SIGSEGV).
#   tests/reliability/wine-exit-race/run.sh [RUNS] [JOBS]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../../.." && pwd)
runs=${1:-600}
jobs=${2:-4}
out="$root/build/wine-exit-race"
mkdir -p "$out"
export WINEDEBUG=-all WINEPREFIX="$root/build/wineprefix"
. "$root/cmake/wine.sh"
i686-w64-mingw32-gcc-posix -O2 "$here/LateThread.c" -o "$out/late-thread.exe"
i686-w64-mingw32-gcc-posix -O2 -DWAIT_FIRST "$here/LateThread.c" -o "$out/late-thread-waiting.exe"
i686-w64-mingw32-gcc-posix -O2 -DWAIT_FOR_ATTACH "$here/LateThread.c" -o "$out/late-thread-attached.exe"
for program in late-thread late-thread-waiting late-thread-attached; do
    printf '%s:' "$program"
    # shellcheck disable=SC2016
    seq 1 "$runs" | xargs -P "$jobs" -I{} sh -c '"$1" "$2" >/dev/null 2>&1; echo $?' _ "$wine32" "$out/$program.exe" |
        sort | uniq -c | awk '{ printf " %s runs exited with %s;", $1, $2 }'
    printf '\n'
done
