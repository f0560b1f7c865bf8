#!/usr/bin/env python3
"""Runs the end-to-end tests (every test_*.py beside this file, or the modules named on the command
line) and ends with the line "N passed, N failed"; the exit status is 1 when anything failed."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))


def _case_id(test):
    """A failing sub-test counts as a failure of its test case, once."""
    return getattr(test, "test_case", test).id()


def main(names):
    sys.path.insert(0, HERE)
    loader = unittest.TestLoader()
    if names:
        suite = loader.loadTestsFromNames(names)
    else:
        suite = loader.discover(HERE, pattern="test_*.py", top_level_dir=HERE)
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    failed = len({_case_id(test) for test, _ in result.failures + result.errors}
                 | {_case_id(test) for test in result.unexpectedSuccesses})
    skipped = len(result.skipped)
    passed = result.testsRun - failed - skipped
    for test, reason in result.skipped:
        print("skipped %s: %s" % (test.id(), reason))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed or result.testsRun == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
