#!/usr/bin/env python3
# Each test that failed, by the JUnit files CTest writes (the test presets'
# outputJUnitFile), with the last lines of what it printed: a heading line
# "== NAME failed after N s (FILE)" for each. Exits 1 if a file cannot be read.
#   failed-tests.py [--lines N] JUNIT_FILE...
import argparse
import sys
import xml.etree.ElementTree as ElementTree


def failed_tests(path):
    """The (name, seconds, output) of each test of the file that failed."""
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        if case.get("status") == "fail" or case.find("failure") is not None:
            output = case.findtext("system-out") or ""
            yield case.get("name", "?"), float(case.get("time", "0")), output


def main():
    parser = argparse.ArgumentParser(description="Shows the tests that failed in CTest's JUnit files.")
    parser.add_argument("--lines", type=int, default=60, help="the last lines of each test's output")
    parser.add_argument("files", nargs="+", metavar="JUNIT_FILE")
    arguments = parser.parse_args()
    status = 0
    for path in arguments.files:
        try:
            failed = list(failed_tests(path))
        except (OSError, ElementTree.ParseError) as error:
            print(f"failed-tests: cannot read {path}: {error}", file=sys.stderr)
            status = 1
            continue
        for name, seconds, output in failed:
            print(f"== {name} failed after {seconds:.0f} s ({path})")
            lines = output.rstrip("\n").split("\n")
            if len(lines) > arguments.lines:
                print(f"   ... the last {arguments.lines} of its {len(lines)} lines:")
            print("\n".join(lines[-arguments.lines:]))
    return status


if __name__ == "__main__":
    sys.exit(main())
