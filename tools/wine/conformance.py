#!/usr/bin/env python3
"""Runs the conformance tests (tests/external/conformance) under Wine: the x64 build
in English, then the x86 build in Chinese, in one fresh prefix without a
display. Prints their reports; exit code 0 when both ended without failures.

  conformance.py CONFORMANCE_X64 CONFORMANCE_X86 LOCALE_FOLDER [ROUTINE...]
"""

import os
import sys

sys.dont_write_bytecode = True  # no caches in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e import make_locales  # noqa: E402
from winebox import Prefix  # noqa: E402


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    x64, x86, locales = sys.argv[1:4]
    routines = sys.argv[4:]
    make_locales(locales)
    prefix = Prefix(None, {}, "win64", "en_US.UTF-8", locales, lambda text: print(text, flush=True))
    failed = False
    try:
        prefix.create()
        for program, locale in ((x64, "en_US.UTF-8"), (x86, "zh_CN.UTF-8")):
            report = os.path.join(prefix.root, os.path.basename(program) + ".txt")
            code = prefix.run(["wine", program] + routines, timeout=240, output=report, locale=locale)
            with open(report, encoding="utf-8", errors="replace") as text:
                print("== %s (%s): exit code %d" % (os.path.basename(program), locale, code))
                print(text.read(), flush=True)
            failed = failed or code != 0
    finally:
        prefix.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
