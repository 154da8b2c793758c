#!/bin/sh
# The time of hollin-enum --capture against --explain over generated databases of the stand-in, natively:
#
#   bench/capture-bench.sh [COUNT...]          (default: 10000 100000 1000000 products)
#
# HOLLIN_ENUM (default build/native/host/hollin-enum) and KILN_STANDIN_DIR (default build/native/kiln_standin)
# choose the program and the stand-in, so that two builds can be compared. For each count it writes a data
# file (every tenth product on another channel, the rest qualifying), then runs `--explain` and `--capture
# FILE` once each, output to /dev/null, and prints one line: products, seconds of each, their ratio, the
# capture's size. The capture makes the same explain walk, so the ratio shows what writing the capture costs.
# Build the native preset first (./dev build native).
set -eu

program=${HOLLIN_ENUM:-build/native/host/hollin-enum}
standin=${KILN_STANDIN_DIR:-build/native/kiln_standin}
[ "$#" -gt 0 ] || set -- 10000 100000 1000000
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b / a }'; }

printf '%-10s %10s %10s %7s %12s\n' products explain_s capture_s ratio capture_MB
for count in "$@"; do
    data=$work/products-$count.json
    python3 - "$count" > "$data" <<'PYTHON'
import json, sys
count = int(sys.argv[1])
codes, domains, payloads = [], {}, {}
for i in range(count):
    code = "{%08X-4D5E-4F60-8A71-%012X}" % (i * 2654435761 % 2**32, i)
    domain = "TarselProduct%d" % i
    codes.append(code)
    domains[code] = {"TarselUpdaterCode": domain}
    domains[domain] = {"ChannelType": "Retail" if i % 10 == 9 else "Tarsel", "Updates": "Auto",
                       "UpdateID": "TP-%d" % i, "DisplayName": "Tarsel Product %d" % i,
                       "UpdaterVersion": "1.%d" % (i % 100)}
    payloads[code] = {"4": {"NOXConfigPath": "C:\\Program Files\\Tarsel\\P%d\\config\\app.xml" % i}}
json.dump({"kiln": {"payloads": payloads}, "master": {"subdomains": codes, "domains": domains}}, sys.stdout)
PYTHON
    export TARSEL_KILN_STANDIN_DATA="$data"
    start=$(now)
    "$program" --search-dir "$standin" --explain > /dev/null
    middle=$(now)
    "$program" --search-dir "$standin" --capture "$work/capture.json" > /dev/null
    end=$(now)
    explain=$(seconds "$start" "$middle")
    capture=$(seconds "$middle" "$end")
    size=$(wc -c < "$work/capture.json")
    printf '%-10s %10s %10s %7s %12s\n' "$count" "$explain" "$capture" \
        "$(ratio "$explain" "$capture")" "$(awk -v s="$size" 'BEGIN { printf "%.1f", s / 1048576 }')"
    rm -f "$data" "$work/capture.json"
done
