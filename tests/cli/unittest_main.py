"""unittest.main for the Python test programs that CTest runs, so that CTest
tells a skip from a pass: when tests were skipped and none failed, the last
line is "SKIPPED: ..." (the tests' SKIP_REGULAR_EXPRESSION); when
CI=true, where every tool must be there, any skip fails the run."""

import os
import sys
import unittest


def main() -> None:
    result = unittest.main(module="__main__", exit=False).result
    ok = result.wasSuccessful()
    reasons = sorted({reason for _, reason in result.skipped})
    if reasons and os.environ.get("CI") == "true":
        print("FAILED: tests skipped when CI=true: " + "; ".join(reasons))
        ok = False
    elif reasons and ok:
        # Only for a run that otherwise passed: CTest calls a test that
        # matches its skip expression skipped even when it failed.
        print(f"SKIPPED: {len(result.skipped)} of {result.testsRun} tests: " + "; ".join(reasons))
    sys.stdout.flush()
    sys.exit(0 if ok else 1)
