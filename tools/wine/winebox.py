"""A throw-away Wine machine for the end-to-end runs: one X server (Xvfb),
one fresh WINEPREFIX, and the probe (tests/external/wine/probe) that reads windows
and the spooler the way a person at the desktop would see them. Wine is
this machine's own (HostWine) or that of a Debian root for another
processor, entered with chroot (ChrootWine, the emulated ARM machines of
tools/wine/arm-machine.sh); the X server is always this machine's.

Everything a run starts belongs to its prefix: wineserver -k for that
prefix ends it, and the prefix folder is deleted at the end.
"""

import json
import os
import shutil
import subprocess
import tempfile
import time


class WineFailure(AssertionError):
    pass


def timed_out(failure):
    """Whether a failure is a wait that ran out, not a wrong answer."""
    return isinstance(failure, subprocess.TimeoutExpired) or (
        isinstance(failure, WineFailure) and str(failure).startswith("timed out"))


def wait_until(what, probe, timeout=30.0, interval=0.25):
    """Calls probe() until it returns something true; returns that value."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise WineFailure("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


class Display:
    """An Xvfb server on a free display number, without a window manager."""

    def __init__(self, size="1024x768"):
        self.size = size
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size + "x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as reader:
            number = reader.readline().strip()
        if not number:
            self.process.kill()
            raise WineFailure("Xvfb did not start")
        self.name = ":" + number

    def screenshot(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run(["import", "-display", self.name, "-window", "root", path], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()


class HostWine:
    """Wine of this machine: folders and commands as they are."""

    # How many times longer than here a wait may take.
    slowness = 1

    def folder(self):
        return tempfile.mkdtemp(prefix="qel-wine-")

    def wine_path(self, path):
        return path

    def command(self, args, env):
        return args, env

    def program(self, path, folder):
        return path


class ChrootWine:
    """Wine of a Debian root (mounts of proc, dev and the X socket folder in
    place), entered with chroot for every command. Files are reached from
    this machine through the root; the programs see only what the root
    holds, in a clean environment of the Wine and language settings."""

    KEPT = ("DISPLAY", "LANG", "LC_ALL", "TZ")
    # Emulated by qemu, and two languages side by side on a loaded machine.
    slowness = 4

    def __init__(self, root):
        self.root = os.path.abspath(root)

    def folder(self):
        return tempfile.mkdtemp(prefix="qel-wine-", dir=os.path.join(self.root, "tmp"))

    def wine_path(self, path):
        return "/" + os.path.relpath(path, self.root)

    def command(self, args, env):
        inner = ["%s=%s" % (key, value) for key, value in sorted(env.items())
                 if key.startswith("WINE") or key in self.KEPT]
        return ["chroot", self.root, "/usr/bin/env", "-i", "HOME=/root", "USER=root",
                "PATH=/usr/bin:/bin"] + inner + list(args), dict(os.environ)

    def program(self, path, folder):
        """A program of this machine, copied into the run's folder in the root."""
        copy = os.path.join(folder, os.path.basename(path))
        shutil.copyfile(path, copy)
        return self.wine_path(copy)


HOST_WINE = HostWine()


class Prefix:
    """A fresh WINEPREFIX in a language (a glibc locale), on a display or,
    for programs without windows, on none."""

    def __init__(self, display, probes, arch="win64", locale="en_US.UTF-8", locale_dir=None, log=None,
                 machine=HOST_WINE):
        self.machine = machine
        self.root = machine.folder()
        self.path = os.path.join(self.root, "prefix")
        self.display = display
        # {"x64": path, "x86": path, ...} of the probe builds, as Wine finds them
        self.probes = {bits: machine.program(path, self.root) for bits, path in probes.items() if path}
        self.log = log or (lambda text: None)
        self.env = dict(os.environ)
        self.env.update({
            "WINEPREFIX": machine.wine_path(self.path),
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "WINEARCH": arch,
            "LC_ALL": locale,
            "LANG": locale,
            "TZ": "UTC",
        })
        if display:
            self.env["DISPLAY"] = display.name
        else:
            self.env.pop("DISPLAY", None)
        if locale_dir:
            self.env["LOCPATH"] = locale_dir
        self.running = []
        self.output = os.path.join(self.root, "wine-output.log")

    # --- life cycle -------------------------------------------------------
    def create(self):
        """Makes the prefix. A crash ends the program instead of opening the
        crash dialog, which would wait forever, and the programs run in a
        virtual desktop, whose windows Wine draws with title bars (bare Xvfb
        has no window manager to draw them). The wineserver is restarted so
        that the desktop setting takes effect."""
        started = time.monotonic()
        self._boot()
        self._install_marlett()
        if self.display:
            self.reg_add(r"HKCU\Software\Wine\Explorer", "Desktop", "REG_SZ", "Default")
            self.reg_add(r"HKCU\Software\Wine\Explorer\Desktops", "Default", "REG_SZ", self.display.size)
        self.run(["wineserver", "-k"])
        self.run(["wineserver", "-w"])
        self.log("prefix ready in %.1f s" % (time.monotonic() - started))

    def _install_marlett(self):
        """Windows keeps Marlett, the symbols of the title bars' buttons, in
        its Fonts folder; a fresh prefix lacks it and draws the close box as
        the letter "r". Wine's own Marlett (fonts-wine) goes where Windows
        has it."""
        marlett = os.path.join(getattr(self.machine, "root", "/"), "usr/share/wine/fonts/marlett.ttf")
        fonts = os.path.join(self.path, "drive_c", "windows", "Fonts")
        if not os.path.exists(marlett) or not os.path.isdir(fonts):
            self.log("no Marlett for the prefix (fonts-wine is not installed)")
            return
        shutil.copyfile(marlett, os.path.join(fonts, "marlett.ttf"))
        self.reg_add(r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts", "Marlett (TrueType)", "REG_SZ",
                     "marlett.ttf")

    def _boot(self, attempts=3):
        """A first boot now and then comes up without its system DLLs on a
        busy machine ("could not load kernel32.dll"); such a prefix is thrown
        away and made again."""
        for attempt in range(1, attempts + 1):
            self.run(["wineboot", "-i"], timeout=180)
            try:
                self.reg_add(r"HKCU\Software\Wine\WineDbg", "ShowCrashDialog", "REG_DWORD", 0)
                return
            except WineFailure:
                if attempt == attempts:
                    raise
                self.log("prefix broken after its first boot, made again (attempt %d)" % attempt)
                self.run(["wineserver", "-k"])
                self.run(["wineserver", "-w"])
                shutil.rmtree(self.path, ignore_errors=True)

    def close(self):
        self._quietly(["wineserver", "-k"])
        for process in self.running:
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
        self._quietly(["wineserver", "-w"])
        shutil.rmtree(self.root, ignore_errors=True)

    def _quietly(self, args):
        command, env = self.machine.command(args, self.env)
        subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=60 * self.machine.slowness)

    # --- programs ---------------------------------------------------------
    def _environment(self, debug, locale=None):
        env = dict(self.env)
        if debug:
            env["WINEDEBUG"] = debug
        if locale:
            env["LC_ALL"] = env["LANG"] = locale
        return env

    def run(self, args, timeout=120, debug=None, output=None, locale=None):
        """Runs a command of the prefix to its end. Output goes to a file, not
        a pipe: the Windows programs it starts inherit the handles and would
        keep a pipe open long after it ended. debug replaces WINEDEBUG, and
        locale the language, for this command and the programs it starts."""
        command, env = self.machine.command(args, self._environment(debug, locale))
        with open(output or self.output, "ab") as out:
            completed = subprocess.run(command, env=env, stdout=out, stderr=out,
                                       timeout=timeout * self.machine.slowness)
        return completed.returncode

    def wine(self, args, timeout=120):
        return self.run(["wine"] + args, timeout=timeout)

    def start(self, args, debug=None, output=None):
        """Starts a Windows program and returns at once."""
        command, env = self.machine.command(["wine"] + args, self._environment(debug))
        with open(output or self.output, "ab") as out:
            process = subprocess.Popen(command, env=env, stdout=out, stderr=out)
        self.running.append(process)
        return process

    def reg_add(self, key, value, kind, data):
        code = self.wine(["reg", "add", key, "/v", value, "/t", kind, "/d", str(data), "/f"])
        if code != 0:
            raise WineFailure("reg add %s %s failed" % (key, value))

    def unix_path(self, windows_path):
        """C:\\a\\b -> the file in the prefix's drive_c."""
        drive, rest = windows_path[:2], windows_path[2:]
        if drive.upper() != "C:":
            raise ValueError(windows_path)
        return os.path.join(self.path, "drive_c", *[p for p in rest.replace("\\", "/").split("/") if p])

    # --- what the desktop shows --------------------------------------------
    def probe(self, args, bits="x64", timeout=60):
        command, env = self.machine.command(["wine", self.probes[bits]] + args, self.env)
        with tempfile.TemporaryFile() as out:
            subprocess.run(command, env=env, stdout=out, stderr=subprocess.DEVNULL,
                           timeout=timeout * self.machine.slowness)
            out.seek(0)
            text = out.read().decode("utf-8", "replace")
        records = []
        for line in text.splitlines():
            line = line.strip()
            if line.startswith("{"):
                records.append(json.loads(line))
        return records

    def windows(self, bits="x64"):
        return self.probe(["windows"], bits)

    def dialogs(self, image_name=None, title=None, bits="x64"):
        found = []
        for window in self.windows(bits):
            if window.get("class") != "#32770":
                continue
            if image_name and not window["image"].lower().endswith("\\" + image_name.lower()):
                continue
            if title is not None and window["title"] != title:
                continue
            found.append(window)
        return found

    def wait_dialog(self, what, image_name=None, title=None, bits="x64", timeout=30, check=None):
        def look():
            for dialog in self.dialogs(image_name, title, bits):
                if check is None or check(dialog):
                    return dialog
            return None
        return wait_until(what, look, timeout * self.machine.slowness)

    def click(self, dialog, control_id, bits="x64"):
        result = self.probe(["click", str(dialog["hwnd"]), str(control_id)], bits)
        if not result or not result[0].get("clicked"):
            raise WineFailure("could not press control %d of %r" % (control_id, dialog["title"]))

    def spooler(self, bits="x64"):
        state = {"drivers": [], "printers": [], "ports": [], "monitors": [], "driverDirectory": None}
        for record in self.probe(["spooler"], bits):
            if "driverDirectory" in record:
                state["driverDirectory"] = record["driverDirectory"]
            elif "driver" in record:
                state["drivers"].append(record)
            elif "printer" in record:
                state["printers"].append(record)
            elif "port" in record:
                state["ports"].append(record["port"])
            elif "monitor" in record:
                state["monitors"].append(record)
        return state

    def files(self, paths, bits="x64"):
        return {record["path"]: record for record in self.probe(["files"] + list(paths), bits)}

    def processes(self, bits="x64"):
        """The Windows processes of this prefix: pid, parent and file name."""
        return [record for record in self.probe(["processes"], bits) if "process" in record]


def control(dialog, control_id):
    for item in dialog.get("controls", []):
        if item["id"] == control_id:
            return item
    raise WineFailure("dialog %r has no control %d" % (dialog.get("title"), control_id))


def dialog_units(dialog, size):
    """The dialog's pixels per dialog unit, from its client size and its
    template size (cx, cy)."""
    client = dialog["client"]
    return client[2] / float(size[0]), client[3] / float(size[1])
