"""The archive benchmark behind ./run bench: the project's reader against
the unpackers users know and against zlib itself, side by side.

Every tool runs as a process of its own on the same archives, in rounds,
after one warm-up round that is not counted. In a round each tool runs
once, back to back with the limit it is compared with (zlib+write on the
same archive; which of the two goes first alternates by round), so that a
ratio is the median of pairs that met the same state of the machine, and
its spread (the middle half of the pairs) shows how much that state
moved. Each run extracts into a fresh empty folder; the folder is made and
removed outside the timing. Peak memory is the largest resident set of the
run's processes. The machine's load is printed with the tables. Nothing
here is a test: no figure is checked.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "wine"))

SMALL_COUNTS = [1000, 5000, 10000, 20000, 40000]


def timed(bench, command, cwd=None, env=None):
    """Wall time in seconds and peak resident set in MiB of one run of the
    command (with the processes it waited for), as qelbench measure sees it."""
    with tempfile.TemporaryFile() as report, tempfile.TemporaryFile() as errors:
        code = subprocess.run([bench, "measure"] + command, cwd=cwd, env=env, stdout=report, stderr=errors).returncode
        if code != 0:
            errors.seek(0)
            text = errors.read().decode("utf-8", "replace").strip()
            raise SystemExit("bench: %s failed (%d): %s" % (" ".join(command), code, text))
        report.seek(0)
        seconds, peak = report.read().split()
    return float(seconds), int(peak) / 1024.0


class Job:
    """One tool on one archive, run in a fresh folder ({out} in the command);
    after() runs once the run is timed."""

    def __init__(self, tool, archive, command, env=None, after=None):
        self.tool, self.archive, self.command = tool, archive, command
        self.env, self.after = env, after
        self.seconds, self.peaks, self.ratios = [], [], []

    def run(self, bench, work):
        folder = os.path.join(work, "out")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        command = [part.replace("{out}", folder) for part in self.command]
        seconds, peak = timed(bench, command, cwd=folder, env=self.env)
        if self.after:
            self.after()
        shutil.rmtree(folder, ignore_errors=True)
        return seconds, peak


LIMIT = "zlib+write"


def run_rounds(bench, jobs, runs, work, log):
    """Each job once a round; a job on an archive that has the limit runs
    back to back with it, and the pair's ratio is kept."""
    limits = {job.archive: job for job in jobs if job.tool == LIMIT}
    for job in jobs:
        job.run(bench, work)
    for round_number in range(runs):
        for job in jobs:
            limit = limits.get(job.archive)
            if job is limit:
                continue
            if limit is None:
                seconds, peak = job.run(bench, work)
            else:
                pair = (job, limit) if round_number % 2 == 0 else (limit, job)
                results = {id(one): one.run(bench, work) for one in pair}
                seconds, peak = results[id(job)]
                limit_seconds, limit_peak = results[id(limit)]
                limit.seconds.append(limit_seconds)
                limit.peaks.append(limit_peak)
                job.ratios.append(seconds / limit_seconds)
            job.seconds.append(seconds)
            job.peaks.append(peak)
        log("round %d of %d done" % (round_number + 1, runs))


def peer_jobs(archive_name, archive):
    jobs = []
    if shutil.which("unzip"):
        jobs.append(Job("unzip", archive_name, ["unzip", "-q", "-o", archive, "-d", "{out}"]))
    if shutil.which("bsdtar"):
        jobs.append(Job("bsdtar", archive_name, ["bsdtar", "-xf", archive, "-C", "{out}"]))
    if shutil.which("7z"):
        jobs.append(Job("7z x", archive_name, ["7z", "x", "-y", "-bd", "-o{out}", archive]))
    python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
    jobs.append(Job("python3 zipfile", archive_name, [python, "-m", "zipfile", "-e", archive, "{out}"]))
    return jobs


def archive_jobs(bench, archive_name, archive):
    return [
        Job("zlib in memory", archive_name, [bench, "zlib-memory", archive]),
        Job(LIMIT, archive_name, [bench, "zlib-write", archive, "{out}"]),
        Job("zlib+write, 16 KiB pieces", archive_name, [bench, "zlib-pieces", archive, "{out}"]),
        Job("reader, data only", archive_name, [bench, "reader-read", archive]),
        Job("reader, extraction", archive_name, [bench, "reader", archive, "{out}"]),
    ] + peer_jobs(archive_name, archive)


def wine_jobs(setup_exe, log):
    """setup.exe under Wine on the project's payload, and Wine starting a
    32-bit program that does next to nothing (its hostname.exe), in one
    prefix; the wineserver is ended after every run, so that each run starts
    Wine afresh, as a user's does. None when Wine or Xvfb is missing."""
    if not (setup_exe and os.path.exists(setup_exe) and shutil.which("wine") and shutil.which("Xvfb")):
        log("wine or setup.exe missing: the Wine rows are left out")
        return None, []
    import winebox

    display = winebox.Display()
    prefix = winebox.Prefix(display, probes={}, log=log)
    prefix.create()
    target = prefix.unix_path(r"C:\users\Public\Downloads\setup.exe")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copyfile(setup_exe, target)
    install = prefix.unix_path(r"C:\Program Files (x86)\POS Printer Driver for Windows")

    def reset():
        subprocess.run(["wineserver", "-k"], env=prefix.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=prefix.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(install, ignore_errors=True)

    reset()
    jobs = [
        Job("Wine start-up (hostname)", "project payload", ["wine", r"C:\windows\syswow64\hostname.exe"],
            env=prefix.env, after=reset),
        Job("setup.exe under Wine", "project payload", ["wine", target], env=prefix.env, after=reset),
    ]
    return (prefix, display), jobs


def load_line():
    one, five, fifteen = os.getloadavg()
    return "machine: %d cores, load average %.2f %.2f %.2f (1, 5, 15 min)" % (os.cpu_count(), one, five, fifteen)


def spread(values):
    """The middle half of the values (all of them when fewer than four)."""
    if len(values) < 4:
        return min(values), max(values)
    quartiles = statistics.quantiles(values, n=4)
    return quartiles[0], quartiles[2]


def print_table(jobs):
    print()
    print(load_line())
    print("%-28s %-18s %9s %9s %9s %8s %13s %9s" % ("tool", "archive", "median s", "min s", "max s", "ratio",
                                                   "ratio spread", "peak MiB"))
    for job in jobs:
        median = statistics.median(job.seconds)
        if job.ratios:
            low, high = spread(job.ratios)
            ratio = "%8.2f %13s" % (statistics.median(job.ratios), "%.2f-%.2f" % (low, high))
        elif job.tool == LIMIT:
            ratio = "%8.2f %13s" % (1, "-")
        else:
            ratio = "%8s %13s" % ("-", "-")
        print("%-28s %-18s %9.3f %9.3f %9.3f %s %9.1f" % (job.tool, job.archive, median, min(job.seconds),
                                                         max(job.seconds), ratio, max(job.peaks)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bench", required=True, help="the qelbench program (optimised build)")
    parser.add_argument("--work", required=True, help="folder for the archives and the extractions")
    parser.add_argument("--setup", help="setup.exe for the Wine rows")
    parser.add_argument("--payload", help="the payload archive that the built setup.exe carries, for its own rows")
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--no-wine", action="store_true")
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    args.bench, args.work = os.path.abspath(args.bench), os.path.abspath(args.work)
    args.setup = os.path.abspath(args.setup) if args.setup else None
    args.payload = os.path.abspath(args.payload) if args.payload else None

    def log(text):
        print("bench: " + text, file=sys.stderr, flush=True)

    archives = os.path.join(args.work, "archives")
    os.makedirs(archives, exist_ok=True)
    log("making the archives")
    timed(args.bench, [args.bench, "make", archives])
    payload = os.path.join(archives, "payload.zip")
    small = {count: os.path.join(archives, "small-%d.zip" % count) for count in SMALL_COUNTS}
    named = [("payload-shaped", payload), ("40,000 entries", small[40000])]
    if args.payload and os.path.exists(args.payload):
        # A copy of setup.exe's own payload, beside the other archives.
        shutil.copyfile(args.payload, os.path.join(archives, "setup-payload.zip"))
        named.insert(0, ("setup.exe payload", os.path.join(archives, "setup-payload.zip")))
    else:
        log("no payload of setup.exe given: its rows are left out")
    for name, path in named:
        log("%s: %.1f MB" % (name, os.path.getsize(path) / 1e6))
    log(load_line())

    jobs = []
    for name, path in named:
        jobs += archive_jobs(args.bench, name, path)
    wine = None
    if not args.no_wine:
        wine, more = wine_jobs(args.setup, log)
        jobs += more
    try:
        run_rounds(args.bench, jobs, args.runs, args.work, log)
    finally:
        if wine:
            wine[0].close()
            wine[1].close()

    print_table(jobs)
    wine_rows = {job.tool: statistics.median(job.seconds) for job in jobs if job.archive == "project payload"}
    if len(wine_rows) == 2:
        start, whole = wine_rows.values()
        print("setup.exe under Wine less Wine's start-up: %.3f s" % (whole - start))

    log("scaling of the reader's extraction")
    scaling = [Job("reader, extraction", "%d entries" % count, [args.bench, "reader", small[count], "{out}"])
               for count in SMALL_COUNTS]
    run_rounds(args.bench, scaling, args.runs, args.work, log)
    print()
    print(load_line())
    print("%-10s %9s %14s %9s" % ("entries", "median s", "us per entry", "peak MiB"))
    for count, job in zip(SMALL_COUNTS, scaling):
        median = statistics.median(job.seconds)
        print("%-10d %9.3f %14.1f %9.1f" % (count, median, median / count * 1e6, max(job.peaks)))
    shutil.rmtree(os.path.join(args.work, "out"), ignore_errors=True)


if __name__ == "__main__":
    main()
