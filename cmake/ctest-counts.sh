# shellcheck shell=sh
# Sourced by the scripts that count what CTest ran (dev, tests/reliability/wine-loop.sh).

# "PASSED FAILED" of a CTest JUnit report, counted as CTest's own summary counts: a disabled test is left out,
# a skipped one (SKIP_RETURN_CODE, SKIP_REGULAR_EXPRESSION) passed, one that could not run failed. Fails when
# the report is missing or lists no test.
junit_counts() {
    python3 - "$1" <<'PY'
import sys
import xml.etree.ElementTree as ElementTree
try:
    cases = list(ElementTree.parse(sys.argv[1]).getroot().iter("testcase"))
except (OSError, ElementTree.ParseError):
    sys.exit(1)
passed = failed = 0
for case in cases:
    status = case.get("status")
    if status == "disabled":
        continue
    skipped = case.find("skipped")
    if status == "run" or (status == "notrun" and skipped is not None and
                           skipped.get("message", "").startswith("SKIP_")):
        passed += 1
    else:
        failed += 1
if passed + failed == 0:
    sys.exit(1)
print(passed, failed)
PY
}
