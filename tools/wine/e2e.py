#!/usr/bin/env python3
"""Runs the Windows builds end to end under Wine; see tools/wine/run-e2e.sh.

Each scenario group (tests/external/wine/scenarios.py) gets its own Xvfb display and
a fresh WINEPREFIX, and the groups run side by side; with --root, Wine is
that of a Debian root for another processor (tools/wine/run-arm-e2e.sh). Screenshots, the Wine
traces and a summary of what Wine did (<group>.json) go to the artifacts
folder. Exit code 0 when every group passed, 1 otherwise.
"""

import argparse
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import time
import traceback

sys.dont_write_bytecode = True  # no caches in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "external", "wine"))

import scenarios  # noqa: E402
from winebox import HOST_WINE, ChrootWine, Display, Prefix, timed_out  # noqa: E402

LOCALES = {"en_US.UTF-8": "en_US", "zh_CN.UTF-8": "zh_CN"}


def make_locales(folder):
    """The glibc locales the prefixes run in, built without touching the
    system's locale files."""
    os.makedirs(folder, exist_ok=True)
    for name, source in LOCALES.items():
        target = os.path.join(folder, name)
        if os.path.isdir(target):
            continue
        # Built aside and renamed, as runs side by side may build it too.
        scratch = "%s.%d" % (target, os.getpid())
        subprocess.run(["localedef", "-i", source, "-f", "UTF-8", scratch], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            os.rename(scratch, target)
        except OSError:
            shutil.rmtree(scratch, ignore_errors=True)


class Context:
    def __init__(self, args):
        self.setup_exe = args.setup
        self.payload = args.payload
        self.probes = {"x64": args.probe64, "x86": args.probe32, "arm64": args.probe_arm64, "arm": args.probe_arm}
        self.artifacts = args.artifacts
        self.vendor = args.vendor
        # The driver's MSI, and one of a later version for the upgrade.
        self.msi, self.msi_later = args.msi, args.msi_later
        self.locales = args.locales
        # A Debian root has the locales installed; this machine's are built.
        self.machine = ChrootWine(args.root) if args.root else HOST_WINE
        if args.root:
            self.locales = None

    def screenshot(self, prefix, name):
        prefix.display.screenshot(os.path.join(self.artifacts, name))


def run_group(name, context):
    group, scenario = scenarios.GROUPS[name]
    lines = []

    def log(text):
        line = "[%s] %s" % (name, text)
        lines.append(line)
        print(line, flush=True)

    for old in os.listdir(context.artifacts):
        if old.startswith(name + "-") or old.startswith(name + "."):
            os.remove(os.path.join(context.artifacts, old))
    started = time.monotonic()
    display = Display()
    prefix = Prefix(display, {group.bits: context.probes[group.bits]}, group.arch, group.locale, context.locales, log,
                    context.machine)
    result = {"group": name, "passed": False}
    try:
        prefix.create()
        result["facts"] = scenario(prefix, context, log)
        result["passed"] = True
    except Exception as failure:  # a failed check or a broken run: both fail the group
        log("FAILED: %s" % failure)
        result["failure"] = str(failure)
        result["timed out"] = timed_out(failure)
        result["traceback"] = traceback.format_exc()
        try:
            context.screenshot(prefix, "%s-failure.png" % name)
            result["windows at the failure"] = prefix.windows(group.bits)
        except Exception:
            pass
    finally:
        try:
            with open(prefix.output, encoding="utf-8", errors="replace") as output:
                wine_output = output.read()
            with open(os.path.join(context.artifacts, name + "-wine.log"), "w", encoding="utf-8") as kept:
                kept.write(wine_output)
        except OSError:
            pass
        prefix.close()
        display.close()
    result["seconds"] = round(time.monotonic() - started, 1)
    result["log"] = lines
    with open(os.path.join(context.artifacts, name + ".json"), "w", encoding="utf-8") as summary:
        json.dump(result, summary, indent=2, ensure_ascii=False)
    log("%s in %.0f s" % ("passed" if result["passed"] else "FAILED", result["seconds"]))
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--setup", required=True, help="setup.exe of the Windows build")
    parser.add_argument("--payload", required=True, help="the payload archive setup.exe carries")
    parser.add_argument("--probe64", required=True)
    parser.add_argument("--probe32", required=True)
    parser.add_argument("--probe-arm64")
    parser.add_argument("--probe-arm")
    parser.add_argument("--root", help="Debian root whose Wine runs the groups (entered with chroot)")
    parser.add_argument("--msi", help="the driver's MSI (for the msi groups)")
    parser.add_argument("--msi-later", help="an MSI of a later version (for the msi groups)")
    parser.add_argument("--vendor", required=True, help="USB vendor ID of the supported printers")
    parser.add_argument("--artifacts", required=True, help="folder for screenshots, traces and summaries")
    parser.add_argument("--locales", required=True, help="folder for the glibc locales the runs use")
    parser.add_argument("groups", nargs="*", help="scenario groups (default: those of this machine's Wine, %s): %s"
                        % (", ".join(scenarios.HOST_GROUPS), ", ".join(scenarios.GROUPS)))
    args = parser.parse_args()
    names = args.groups or scenarios.HOST_GROUPS
    unknown = [name for name in names if name not in scenarios.GROUPS]
    if unknown:
        parser.error("unknown groups: " + ", ".join(unknown))
    elsewhere = [name for name in names if scenarios.GROUPS[name][0].runs_x86 == bool(args.root)]
    if elsewhere:
        parser.error("groups for %s: %s" % ("this machine's Wine" if args.root else "an ARM root (--root)",
                                            ", ".join(elsewhere)))
    os.makedirs(args.artifacts, exist_ok=True)
    if not args.root:
        make_locales(args.locales)
    context = Context(args)
    with concurrent.futures.ThreadPoolExecutor(len(names)) as pool:
        results = list(pool.map(lambda name: run_group(name, context), names))
    # An emulated machine now and then runs out of a wait on a busy host; a
    # group whose wait ran out there runs once more, on its own. A wrong
    # answer is never run again.
    if args.root:
        for index, result in enumerate(results):
            if not result["passed"] and result.get("timed out"):
                print("[%s] a wait ran out on the emulated machine; the group runs once more" % result["group"],
                      flush=True)
                results[index] = run_group(result["group"], context)
    failed = ["%s (%s)" % (r["group"], r.get("failure", "")) for r in results if not r["passed"]]
    print("wine e2e: %d of %d groups passed%s; artifacts in %s" %
          (len(results) - len(failed), len(results), (" (failed: %s)" % "; ".join(failed)) if failed else "",
           args.artifacts))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
