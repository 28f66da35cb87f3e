#!/usr/bin/env python3
"""scripts/test-summary.py - one line per test suite of a ctest run, and
every failure in full.

Reads the JUnit file that `ctest --output-junit` writes. A suite is a test's
name up to its first dot ("TableTest" of "TableTest.FirstSetLookup..."), or
to its second for the command's tests, which carry the prefix "Tool." Each
failing or skipped-for-a-fault test's whole output follows the suite lines.
Exits 1 when any test failed.

    scripts/test-summary.py build/ctest.xml "Release build, GCC"
"""
import sys
import xml.etree.ElementTree as ET
from collections import OrderedDict


def suite_of(name):
    parts = name.split(".")
    if parts[0] == "Tool" and len(parts) > 2:
        return ".".join(parts[:2])
    return parts[0]


def main(path, title):
    cases = ET.parse(path).getroot().iter("testcase")
    suites = OrderedDict()
    failures = []
    for case in cases:
        name = case.get("name", "?")
        status = case.get("status", "run")
        failed = status == "fail" or case.find("failure") is not None
        skipped = not failed and (status in ("notrun", "disabled") or case.find("skipped") is not None)
        counts = suites.setdefault(suite_of(name), [0, 0, 0])
        counts[0] += 1
        if failed:
            counts[1] += 1
            out = case.find("system-out")
            failures.append((name, out.text if out is not None and out.text else ""))
        elif skipped:
            counts[2] += 1
    width = max((len(s) for s in suites), default=0)
    for suite in sorted(suites):
        total, failed, skipped = suites[suite]
        word = "FAILED" if failed else "passed"
        detail = f"{failed} of {total} failed" if failed else f"{total} test{'s' if total != 1 else ''}"
        if skipped:
            detail += f", {skipped} skipped"
        print(f"  {word}  {suite.ljust(width)}  {detail}")
    for name, output in failures:
        print(f"\n---- {title}: {name} failed; its output:")
        print(output.rstrip("\n"))
    total = sum(c[0] for c in suites.values())
    failed = sum(c[1] for c in suites.values())
    print(f"== {title}: {total - failed} of {total} tests passed" + (f", {failed} FAILED" if failed else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else sys.argv[1]))
