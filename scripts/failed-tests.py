#!/usr/bin/env python3
# Each test that failed, by the JUnit files CTest writes (the test presets'
# outputJUnitFile), with what it printed: a heading line "== NAME failed
# after N s (FILE)" for each, then GoogleTest's failures in it (a line
# "FILE:LINE: Failure" and what follows it), then its last lines. Exits 1 if
# a file cannot be read.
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


def failures(lines, each=8, most=10):
    """GoogleTest's failures among the lines: each "FILE:LINE: Failure" and
    the lines that follow it, up to the next test's line."""
    said = []
    starts = [i for i, line in enumerate(lines) if line.endswith(": Failure")][:most]
    for start in starts:
        for line in lines[start : start + each]:
            if line.startswith("[ "):
                break
            said.append(line)
    return said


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
                said = failures(lines[: -arguments.lines])
                if said:
                    print("\n".join(said))
                print(f"   ... the last {arguments.lines} of its {len(lines)} lines:")
            print("\n".join(lines[-arguments.lines:]))
    return status


if __name__ == "__main__":
    sys.exit(main())
