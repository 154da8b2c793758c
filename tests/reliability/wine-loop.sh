#!/usr/bin/env bash
# By hand, never in CI: runs the Windows tests of the reliability and loader folders again and again under
# Wine and counts the test programs that did not pass, to find a fault that shows once in many runs (a crash
# at exit, say). It is the soak as well: the loop tests make HOLLIN_SOAK_CYCLES cycles (1500 unless set)
# instead of their handful, which shows a growth of memory too slow for one measure over a handful. Every FRESH-th pass runs in a prefix of its own, made for it under build/ with a server of its
# own, which is stopped and removed afterwards; the others in the project's prefix (./dev wine-start first).
#   tests/reliability/wine-loop.sh BUILD-DIR PASSES [FRESH] [JOBS]    (BUILD-DIR under build/, e.g. windows-x64)
# Each pass also lists the test cases of every test program of the build, as CTest's discovery does: such a
# program exits moments after it starts. Prints one line per pass and a total; the output of every pass with a
# failure is kept in build/wine-loop-BUILD-DIR/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
preset=${1:?build folder}
passes=${2:?passes}
fresh=${3:-10}
jobs=${4:-6}
. "$root/cmake/wine.sh"
. "$root/cmake/ctest-counts.sh"
export WINEDEBUG=-all
export HOLLIN_SOAK_CYCLES=${HOLLIN_SOAK_CYCLES:-1500}
out="$root/build/wine-loop-$preset"
mkdir -p "$out"
# The test programs of tests/reliability (their suites) and of the loader (services_test).
suites='^(ConcurrentCalls|LoadUnload|MisbehavingDatabase|NothingHeldAfterClose|Reliability/AllocationFailures|SessionsUnderMemoryExhaustion|ServiceLoaderTest|NOXServiceTest|ShippedDll|DllRuntimeKeys|DatabaseLibraries/ShippedDllSweep|Threads/ShippedDllThreads)\.'
runs=0
bad=0
listings=0
badListings=0
for pass in $(seq 1 "$passes"); do
    prefix="$root/build/wineprefix"
    kind=shared
    if [ "$fresh" -gt 0 ] && [ $((pass % fresh)) -eq 0 ]; then
        prefix="$out/prefix-$pass"
        kind=fresh
        rm -rf "$prefix"
        mkdir -p "$prefix"
        # The server first: a persistent server asked for while wineboot's own still runs does not return.
        WINEPREFIX="$prefix" "$wineserver" -p </dev/null >/dev/null 2>&1
        WINEPREFIX="$prefix" "$wine64" wineboot -i >/dev/null 2>&1
    fi
    log="$out/pass-$pass.log"
    wine=$(wine_binary "$preset")
    # shellcheck disable=SC2016
    find "$root/build/$preset/tests" -name '*_test.exe' -print0 |
        WINEPREFIX="$prefix" xargs -0 -P "$jobs" -I{} sh -c \
            '"$1" "$2" --gtest_list_tests >/dev/null 2>&1 || echo "listing of $2 exited with $?"' _ "$wine" {} \
            >"$out/listings-$pass.log"
    listed=$(find "$root/build/$preset/tests" -name '*_test.exe' | wc -l)
    unlisted=$(wc -l <"$out/listings-$pass.log")
    listings=$((listings + listed))
    badListings=$((badListings + unlisted))
    if [ "$unlisted" = 0 ]; then rm -f "$out/listings-$pass.log"; fi
    junit="$out/pass-$pass.xml"
    rm -f "$junit"
    WINEPREFIX="$prefix" ctest --test-dir "$root/build/$preset" -R "$suites" -j "$jobs" --output-on-failure \
        --output-junit "$junit" >"$log" 2>&1 || true
    if [ "$kind" = fresh ]; then
        WINEPREFIX="$prefix" "$wineserver" -k >/dev/null 2>&1 || true
        rm -rf "$prefix"
    fi
    total='' failed=''
    if counts=$(junit_counts "$junit"); then
        read -r passed failed <<<"$counts"
        total=$((passed + failed))
    fi
    rm -f "$junit"
    runs=$((runs + ${total:-0}))
    bad=$((bad + ${failed:-0}))
    if [ "${failed:-1}" = 0 ]; then rm -f "$log"; fi
    printf 'pass %d (%s prefix): %s runs, %s failed; %d listings, %d failed%s%s\n' "$pass" "$kind" "${total:-?}" \
        "${failed:-?}" "$listed" "$unlisted" \
        "$(grep -E '\*\*\*(Failed|Exception|Timeout)' "$log" 2>/dev/null | sed 's/^/ | /' | tr '\n' ' ')" \
        "$(sed 's/^/ | /' "$out/listings-$pass.log" 2>/dev/null | tr '\n' ' ')"
done
printf '%s: %d passes, %d test program runs, %d did not pass; %d listings, %d did not end with 0\n' "$preset" \
    "$passes" "$runs" "$bad" "$listings" "$badListings"
