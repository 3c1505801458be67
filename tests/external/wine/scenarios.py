"""The end-to-end scenario groups under Wine. Each group runs in a prefix of
its own; the steps inside a group follow one another on the same machine,
as they would for one user.

  setup           setup.exe on a fresh 64-bit system: the install folder, the
                  wizard started, qelremove.exe placed; a second run over the
                  first with "/Upgrade" and more switches; "/upgrade".
  install-x64-en  English, 64-bit system: setup, the x64 qelclick without a
                  printer, a printer plugged in and installed through Wine's
                  spooler, then the launcher, the uninstaller and a removal.
  install-x86-zh  the same in Chinese on a 32-bit system with the x86 build.
  quiet-x64       as a deployment tool runs it, on a 64-bit system: first
                  without a printer, a failure that is taken back, then with a
                  printer plugged in: "setup.exe /?", "setup.exe /qn", two
                  "setup.exe /quiet" at once (one is told 1618), then the quiet
                  uninstall command of the entry among installed apps; exit
                  codes, logs and the entry read back.
  install-arm64-en, install-arm64-zh, install-arm-en, install-arm-zh
                  the same on the emulated ARM64 and ARM machines (Wine of a
                  Debian arm64 or armhf root, tools/wine/arm-machine.sh), in
                  both languages. Wine there runs no x86 program, so setup.exe
                  is tried and, when Wine refuses it, the package is laid out
                  as setup lays it out and the wizard is started from it.
"""

import calendar
import os
import re
import shutil
import threading
import time
import zipfile

import expected
from expected import CHINESE, ENGLISH, text
from winebox import WineFailure, control, dialog_units, wait_until

FOLDER_NAME = "POS Printer Driver for Windows"
PRINTER = "POS TR-A1T"
PORT = "USB001"
INTERFACE_CLASS = "{28d78fad-5a12-11d1-ae5b-0000f803a8c2}"
FILETIME_1970 = 116444736000000000
ERROR_INVALID_PARAMETER = 87


ARCHITECTURE_FOLDERS = {"x64": "amd64", "x86": "i386", "arm64": "arm64", "arm": "arm"}


class Group:
    """A scenario group on a system of one processor (x64, x86, arm64, arm),
    whose programs the probe build of that processor reads."""

    def __init__(self, name, processor, locale, language):
        self.name, self.locale, self.language = name, locale, language
        self.bits = processor
        self.arch = "win64" if processor in ("x64", "arm64") else "win32"

    @property
    def install_folder(self):
        base = r"C:\Program Files (x86)" if self.arch == "win64" else r"C:\Program Files"
        return base + "\\" + FOLDER_NAME

    @property
    def architecture_folder(self):
        return ARCHITECTURE_FOLDERS[self.bits]

    @property
    def runs_x86(self):
        """Whether Wine of this system runs the x86 setup.exe."""
        return self.bits in ("x64", "x86")


def check(condition, message):
    if not condition:
        raise WineFailure(message)


def check_equal(actual, wanted, what):
    if actual != wanted:
        raise WineFailure("%s: %r instead of %r" % (what, actual, wanted))


# --- the payload archive --------------------------------------------------
class Entry:
    def __init__(self, info, data):
        self.name = info.filename
        self.folder = info.is_dir()
        self.data = data
        # The reader gives every file the entry's DOS time, a local time; the
        # prefix runs with TZ=UTC, so the local time is UTC.
        self.filetime = calendar.timegm(info.date_time + (0, 0, 0)) * 10000000 + FILETIME_1970


def payload_entries(archive_path):
    with zipfile.ZipFile(archive_path) as archive:
        return [Entry(info, b"" if info.is_dir() else archive.read(info)) for info in archive.infolist()]


def windows_path(folder, relative):
    return folder + "\\" + relative.rstrip("/").replace("/", "\\")


def check_extracted(prefix, group, entries, log):
    folders = [e for e in entries if e.folder]
    files = [e for e in entries if not e.folder]
    check_equal(len(folders), 5, "folder entries of the payload")
    check_equal(len(files), 19, "file entries of the payload")
    for entry in folders:
        check(os.path.isdir(prefix.unix_path(windows_path(group.install_folder, entry.name))),
              "folder %s was not created" % entry.name)
    seen = prefix.files([windows_path(group.install_folder, e.name) for e in files], group.bits)
    for entry in files:
        path = windows_path(group.install_folder, entry.name)
        with open(prefix.unix_path(path), "rb") as extracted:
            check(extracted.read() == entry.data, "%s differs from the archive entry" % entry.name)
        check_equal(seen[path]["lastWrite"], entry.filetime, "last write time of %s" % entry.name)
    log("install folder holds the 5 folders and 19 files with the entries' bytes and times")


def check_root_copies(prefix, group):
    for name in ("qelwizard.exe", "qelremove.exe"):
        with open(prefix.unix_path(group.install_folder + "\\" + name), "rb") as copy, \
                open(prefix.unix_path(group.install_folder + "\\" + group.architecture_folder + "\\" + name),
                     "rb") as source:
            check(copy.read() == source.read(), "%s in the install folder is not the %s build" %
                  (name, group.architecture_folder))


def check_wizard_choice(prefix, group):
    """The wizard stand-in starts, as qelclick.exe, the build of the
    processor that the system reports (GetNativeSystemInfo)."""
    with open(prefix.unix_path(group.install_folder + "\\qelclick.exe"), "rb") as started, \
            open(prefix.unix_path(group.install_folder + "\\" + group.architecture_folder + "\\qelremove.exe"),
                 "rb") as build:
        check(started.read() == build.read(), "the wizard started another build than the %s one" %
              group.architecture_folder)


# --- dialogs ----------------------------------------------------------------
def check_layout(dialog, number, language, visible_now=None):
    """Title, classes, positions and sizes against the dialog table; the
    visibility of each control against visible_now (id -> bool), or against
    the template when not given."""
    table = expected.DIALOGS[(number, language)]
    check_equal(dialog["title"], table["title"], "title of dialog %d" % number)
    scale_x, scale_y = dialog_units(dialog, table["size"])
    for control_id, (class_name, _, visible, (x, y, cx, cy)) in table["controls"].items():
        item = control(dialog, control_id)
        check_equal(item["class"].lower(), class_name.lower(), "class of control %d" % control_id)
        left, top, width, height = item["rect"]
        place = (round(left / scale_x), round(top / scale_y), round(width / scale_x), round(height / scale_y))
        for got, want, what in zip(place, (x, y, cx, cy), ("x", "y", "width", "height")):
            check(abs(got - want) <= 1, "dialog %d control %d: %s %d instead of %d dialog units" %
                  (number, control_id, what, got, want))
        want_visible = visible if visible_now is None or control_id not in visible_now else visible_now[control_id]
        check_equal(item["visible"], want_visible, "visibility of control %d of dialog %d" % (control_id, number))


def check_button_texts(dialog, number, language, skip=()):
    for control_id, (class_name, caption, _, _) in expected.DIALOGS[(number, language)]["controls"].items():
        if class_name in ("Button", "Static") and control_id not in skip:
            check_equal(control(dialog, control_id)["text"], caption, "text of control %d" % control_id)


def dialog_gone(prefix, image_name, title, bits):
    return wait_until("dialog %r to close" % title, lambda: not prefix.dialogs(image_name, title, bits),
                      20 * prefix.machine.slowness)


def process_gone(prefix, image_name, bits):
    """Waits for the end of every process of that file name."""
    return wait_until("%s to end" % image_name, lambda: all(
        p["process"].lower() != image_name.lower() for p in prefix.processes(bits)), 20 * prefix.machine.slowness)


def message_box(prefix, owner_pid, bits):
    """A message box of the process: a dialog with the static text 0xFFFF."""
    for dialog in prefix.dialogs(bits=bits):
        if dialog["pid"] == owner_pid and any(c["id"] == 0xFFFF for c in dialog["controls"]):
            return dialog
    return None


# --- setup ------------------------------------------------------------------
# Traced: process starts (command lines), the programs' debugger output and
# exceptions (warn:seh), and the calls into Wine's winspool.
TRACED = "-all,+process,warn+seh,+winspool"


def place_setup(prefix, context):
    """setup.exe in a download folder; its path."""
    target = r"C:\users\Public\Downloads\setup.exe"
    os.makedirs(os.path.dirname(prefix.unix_path(target)), exist_ok=True)
    with open(context.setup_exe, "rb") as source, open(prefix.unix_path(target), "wb") as copy:
        copy.write(source.read())
    return target


def start_setup(prefix, context, group, arguments, trace_name, debug=TRACED):
    """Runs setup.exe from a download folder, its process starts traced so
    that the command line of the wizard can be read back. Returns the exit
    code, the trace lines and the seconds it ran."""
    target = place_setup(prefix, context)
    trace = os.path.join(context.artifacts, group.name + "-" + trace_name + ".log")
    started = time.monotonic()
    code = prefix.run(["wine", target] + arguments, timeout=120, debug=debug, output=trace)
    with open(trace, encoding="utf-8", errors="replace") as log:
        lines = log.read().splitlines()
    return code, lines, time.monotonic() - started


def wizard_starts(lines):
    return [line for line in lines if "CreateProcessInternalW app" in line and "qelwizard.exe" in line]


def run_setup(prefix, context, group, arguments, trace_name, debug=TRACED):
    code, lines, seconds = start_setup(prefix, context, group, arguments, trace_name, debug)
    check_equal(code, 0, "exit code of setup.exe " + " ".join(arguments))
    wizard = wizard_starts(lines)
    check(wizard, "setup did not start qelwizard.exe")
    return wizard[0], seconds


def lay_out_package(prefix, context, group, log):
    """What setup does where Wine cannot run it: the payload extracted into
    the install folder, the architecture folder's qelremove.exe and
    qelwizard.exe copied into its root, and the wizard started there."""
    for entry in payload_entries(context.payload):
        path = prefix.unix_path(windows_path(group.install_folder, entry.name))
        if entry.folder:
            os.makedirs(path, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as extracted:
            extracted.write(entry.data)
    for name in ("qelwizard.exe", "qelremove.exe"):
        shutil.copyfile(prefix.unix_path(group.install_folder + "\\" + group.architecture_folder + "\\" + name),
                        prefix.unix_path(group.install_folder + "\\" + name))
    prefix.start([group.install_folder + "\\qelwizard.exe"])
    log("package laid out in %s as setup lays it out; qelwizard.exe started" % group.install_folder)


def install_package(prefix, context, group, log, facts):
    """setup.exe, then the check of what it extracted; on a system whose Wine
    cannot run it, what Wine answered, and the package laid out in its
    place."""
    if group.runs_x86:
        run_setup(prefix, context, group, [], "install")
        check_extracted(prefix, group, payload_entries(context.payload), log)
        return
    code, lines, seconds = start_setup(prefix, context, group, [], "install", debug="-all,+process,err+all")
    if code == 0 and wizard_starts(lines):
        check_extracted(prefix, group, payload_entries(context.payload), log)
        check_root_copies(prefix, group)
        facts["setup.exe"] = "ran and started qelwizard.exe"
        log("setup.exe ran under Wine on %s and started qelwizard.exe" % group.bits)
        return
    # What Wine said: its error lines and its messages, without the traces.
    said = [line.split(":", 3)[-1] if ":err:" in line else line.strip() for line in lines
            if (":err:" in line or not re.match(r"[0-9a-f]{4}:", line)) and line.strip() and "getaddrinfo" not in line]
    facts["setup.exe"] = "Wine did not run it: exit code %d; %s" % (code, "; ".join(said[:4]) or "nothing said")
    log("Wine on %s did not run the x86 setup.exe (exit code %d): %s" % (group.bits, code, "; ".join(said[:2])))
    lay_out_package(prefix, context, group, log)


def command_tail(trace_line):
    """The parameters that follow the program in a traced command line."""
    match = re.search(r'cmdline L"(.*)"$', trace_line)
    check(match, "unreadable trace line: " + trace_line)
    command = match.group(1).replace('\\"', '"').replace("\\\\", "\\")
    if command.startswith('"'):
        return command[command.index('"', 1) + 1:].strip()
    return command.partition(" ")[2].strip()


def close_install_dialog(prefix, group, language):
    dialog = prefix.wait_dialog("dialog 106", "qelclick.exe", expected.DIALOGS[(106, language)]["title"],
                                group.bits, timeout=30)
    prefix.click(dialog, 2, group.bits)
    dialog_gone(prefix, "qelclick.exe", dialog["title"], group.bits)
    process_gone(prefix, "qelclick.exe", group.bits)
    return dialog


def setup_group(prefix, context, log):
    group = SETUP
    entries = payload_entries(context.payload)

    line, seconds = run_setup(prefix, context, group, [], "first-run")
    log("setup.exe ran in %.1f s" % seconds)
    check_equal(command_tail(line), "", "parameters of qelwizard.exe without /Upgrade")
    check_extracted(prefix, group, entries, log)
    check_root_copies(prefix, group)
    # The stand-in wizard starts the one-click installer of the system's
    # processor: the install dialog is the sign that it ran.
    close_install_dialog(prefix, group, ENGLISH)
    log("qelwizard.exe started from the install folder and brought up dialog 106")

    # A second run over the first: every file is written again.
    for relative in ("i386/qelrend6.dll", "qelpack.inf", "qelremove.exe", "qelwizard.exe"):
        with open(prefix.unix_path(windows_path(group.install_folder, relative)), "wb") as damaged:
            damaged.write(b"left over")
    line, _ = run_setup(prefix, context, group, ["/Upgrade", "/S", "--lang=1033"], "second-run")
    check_equal(command_tail(line), "/Upgrade /S --lang=1033", "parameters of qelwizard.exe")
    check_extracted(prefix, group, entries, log)
    check_root_copies(prefix, group)
    close_install_dialog(prefix, group, ENGLISH)
    log("a second run replaced the files and passed the whole tail with /Upgrade to qelwizard.exe")

    line, _ = run_setup(prefix, context, group, ["/upgrade"], "lower-case-run")
    check_equal(command_tail(line), "", "parameters of qelwizard.exe for /upgrade")
    close_install_dialog(prefix, group, ENGLISH)
    log("/upgrade in lower case passed nothing")
    return {}


# --- one-click install and removal ---------------------------------------
def plug_printer(prefix, vendor):
    """Makes a USB printer interface of the vendor present in Wine's device
    registry, and its port known to the spooler."""
    device = "VID_%s&PID_0001" % vendor.upper()
    instance = "USB\\%s\\SN0001" % device
    enum_key = "HKLM\\System\\CurrentControlSet\\Enum\\" + instance
    interface_key = "HKLM\\System\\CurrentControlSet\\Control\\DeviceClasses\\%s\\##?#USB#%s#SN0001#%s" % (
        INTERFACE_CLASS, device, INTERFACE_CLASS)
    prefix.reg_add(enum_key, "ClassGUID", "REG_SZ", "{36FC9E60-C465-11CF-8056-444553540000}")
    prefix.reg_add(interface_key, "DeviceInstance", "REG_SZ", instance)
    prefix.reg_add(interface_key + "\\#\\Control", "Linked", "REG_DWORD", 1)
    parameters = interface_key + "\\#\\Device Parameters"
    prefix.reg_add(parameters, "Port Description", "REG_SZ", PRINTER)
    prefix.reg_add(parameters, "Port Number", "REG_DWORD", 1)
    prefix.reg_add(parameters, "Serial Number", "REG_SZ", "SN0001")
    prefix.reg_add(r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\Ports", PORT, "REG_SZ", "")


def pane_text(dialog):
    return control(dialog, 1005)["text"]


def version_parts(value):
    return [(value >> shift) & 0xFFFF for shift in (48, 32, 16, 0)]


def winspool_calls(trace):
    """The winspool functions the programs called, as Wine traces them, with
    how often; and what Wine says it does not support (fixme)."""
    counts = {}
    for match in re.finditer(r":trace:winspool:(\w+)", trace):
        counts[match.group(1)] = counts.get(match.group(1), 0) + 1
    fixmes = sorted(set(m.group(1).strip() for m in re.finditer(r":fixme:winspool:(.*)", trace)))
    return ["%s x%d" % item for item in sorted(counts.items())] + ["fixme: " + f for f in fixmes]


def program_trace(trace):
    """The programs' own trace lines (debugger output; each line is written
    as its text and then a line feed)."""
    lines = []
    for match in re.finditer(r'warn:seh:OutputDebugStringA "(.*)"', trace):
        written = match.group(1).replace("\\\\", "\\")
        if written != "\\n":
            lines.append(written)
    return lines


class Stopwatch:
    """Logs a step with the seconds since the step before."""

    def __init__(self, log):
        self.log, self.last = log, time.monotonic()

    def __call__(self, text):
        now = time.monotonic()
        self.log("%s (%.0f s)" % (text, now - self.last))
        self.last = now


def install_group(group):
    def run(prefix, context, log):
        language, bits = group.language, group.bits
        shots = context.artifacts
        facts = {}
        title_106 = expected.DIALOGS[(106, language)]["title"]
        title_105 = expected.DIALOGS[(105, language)]["title"]

        lap = Stopwatch(log)
        install_package(prefix, context, group, log, facts)

        # No printer: the pane shows text 101, the Wizard button is offered.
        dialog = prefix.wait_dialog("dialog 106 with text 101", "qelclick.exe", title_106, bits, 30,
                                    lambda d: pane_text(d) == text(language, 101) and control(d, 3)["visible"])
        check_layout(dialog, 106, language, {1003: True, 3: True})
        check_button_texts(dialog, 106, language)
        check_wizard_choice(prefix, group)
        time.sleep(0.5)
        context.screenshot(prefix, "106-%s-no-printer.png" % language)
        lap("dialog 106 shows text 101 and the Wizard button while no printer is connected")

        # Plugging the printer in: the next scan finds it and installs.
        plug_printer(prefix, context.vendor)
        installed = text(language, 117, PRINTER) + text(language, 103, PRINTER, PORT)
        dialog = prefix.wait_dialog("text 103 and Done", "qelclick.exe", title_106, bits, 60,
                                    lambda d: control(d, 2)["text"] == text(language, 118))
        check_equal(pane_text(dialog), installed, "message pane after the installation")
        check_equal(control(dialog, 1003)["position"], 100, "progress position at the end")
        check_layout(dialog, 106, language, {1003: True, 3: False})
        time.sleep(0.5)
        context.screenshot(prefix, "106-%s-installed.png" % language)
        lap("the printer was installed: texts 117 and 103, progress 100, Cancel reads Done")

        spooler = prefix.spooler(bits)
        drivers = [d for d in spooler["drivers"] if d["driver"] == PRINTER]
        check_equal(len(drivers), 1, "drivers named %s" % PRINTER)
        driver = drivers[0]
        directory = spooler["driverDirectory"]
        check_equal(driver["version"], 3, "driver version (cVersion)")
        check_equal(driver["driverPath"], directory + "\\3\\qelrend6.dll", "driver path")
        check_equal(driver["configFile"], directory + "\\3\\qelrend6ui.dll", "configuration file")
        check_equal(driver["dataFile"], directory + "\\3\\qelrend6.dat", "data file")
        check_equal(driver["defaultDataType"], "RAW", "default data type")
        check(not driver["monitor"], "the model needs no language monitor, yet one is named")
        for name in ("qelrend6.dll", "qelrend6ui.dll", "qelrend6.dat"):
            check(os.path.isfile(prefix.unix_path(directory + "\\" + name)), name + " was not staged")
        printers = [p for p in spooler["printers"] if p["printer"] == PRINTER]
        check_equal(len(printers), 1, "printers named %s" % PRINTER)
        check_equal((printers[0]["port"], printers[0]["driverName"], printers[0]["printProcessor"],
                     printers[0]["datatype"]), (PORT, PRINTER, "WinPrint", "RAW"), "printer record")
        check(PORT in spooler["ports"], "the spooler does not list %s" % PORT)
        facts["driver record as Wine lists it"] = driver
        facts["printer record as Wine lists it"] = printers[0]
        log("Wine's spooler lists the driver (level 8), the printer on %s and the port" % PORT)

        prefix.click(dialog, 2, bits)
        dialog_gone(prefix, "qelclick.exe", title_106, bits)
        process_gone(prefix, "qelclick.exe", bits)

        # The launcher finds the driver and hands over to the uninstaller,
        # which relaunches from a temporary copy with "-u ".
        uninstall_log = os.path.join(context.artifacts, group.name + "-uninstall.log")
        prefix.start([group.install_folder + "\\qelclick.exe"], debug=TRACED, output=uninstall_log)
        dialog = prefix.wait_dialog("dialog 105 with the inventory", None, title_105, bits, 30,
                                    lambda d: control(d, 1)["enabled"] and control(d, 1001)["items"])
        image = dialog["image"]
        check(re.fullmatch(r"C:\\windows\\temp\\qelrm[0-9a-f]{16}\\qel[0-9A-Fa-f]{1,4}\.tmp", image, re.IGNORECASE),
              "the uninstall dialog runs from %s, not from a temporary copy in a folder of its own" % image)
        names = [p["process"].lower() for p in prefix.processes(bits)]
        check("qelclick.exe" not in names and "qelremove.exe" not in names,
              "the launcher or the installed uninstaller still runs: %s" % names)
        facts["uninstaller image"] = image
        with open(uninstall_log, encoding="utf-8", errors="replace") as trace:
            starts = [line for line in trace.read().splitlines()
                      if "CreateProcessInternalW app" in line and ".tmp" in line]
        check(starts, "no start of the temporary copy was traced")
        check_equal(command_tail(starts[0]), "-u " + group.install_folder,
                    "command line tail of the temporary copy")

        folder_item = text(language, 116, group.install_folder)
        version = version_parts(driver["driverVersion"])
        # Wine lists the driver without a manufacturer; the tree shows nothing there.
        manufacturer = driver["manufacturer"] or ""
        driver_item = text(language, 108, PRINTER, manufacturer, *version, "")
        printer_item = text(language, 110, PRINTER, PORT, "")
        tree = control(dialog, 1001)["items"]
        check_equal([item["text"] for item in tree], [folder_item, text(language, 107)], "top-level tree items")
        check_equal([item["text"] for item in tree[1]["children"]], [driver_item], "driver items")
        check_equal([item["text"] for item in tree[1]["children"][0]["children"]], [printer_item], "printer items")
        check(tree[1]["expanded"] and tree[1]["children"][0]["expanded"], "package and driver items are not expanded")
        check_layout(dialog, 105, language)
        check_button_texts(dialog, 105, language)
        time.sleep(0.5)
        context.screenshot(prefix, "105-%s-inventory.png" % language)
        facts["tree before removal"] = [folder_item, text(language, 107), driver_item, printer_item]
        lap("dialog 105 from %s lists the driver folder, a package record without INF path, the driver "
            "and the printer" % image)

        # Remove: Wine deletes the printer, but answers the driver deletion
        # with DPD_DELETE_UNUSED_FILES with error 87: the run ends as a
        # failure ends.
        prefix.click(dialog, 1, bits)
        started = time.monotonic()
        box = wait_until("message box 114", lambda: message_box(prefix, dialog["pid"], bits),
                     90 * prefix.machine.slowness)
        facts["removal run until message 114 (s)"] = round(time.monotonic() - started, 1)
        check_equal(control(box, 0xFFFF)["text"], text(language, 114), "text of the message box")
        facts["message box caption"] = box["title"]
        time.sleep(0.5)
        context.screenshot(prefix, "105-%s-removal-failed-message.png" % language)
        failed = text(language, 113, ERROR_INVALID_PARAMETER)
        dialog = prefix.wait_dialog("the refreshed tree", None, title_105, bits, 10)
        tree = control(dialog, 1001)["items"]
        check_equal(tree[1]["children"][0]["text"], text(language, 108, PRINTER, manufacturer, *version,
                                                          failed), "driver item after the run")
        check_equal(tree[1]["children"][0]["children"][0]["text"],
                    text(language, 110, PRINTER, PORT, text(language, 112)), "printer item after the run")
        check_equal(tree[1]["text"], text(language, 107), "package item after the run")
        prefix.click(box, 1, bits)
        dialog = prefix.wait_dialog("Remove and Close enabled again", None, title_105, bits, 10,
                                    lambda d: control(d, 1)["enabled"] and control(d, 2)["enabled"]
                                    and not message_box(prefix, d["pid"], bits))
        check_equal(control(dialog, 1003)["visible"], False, "progress bar after the run")
        context.screenshot(prefix, "105-%s-tree-after-failed-removal.png" % language)
        check(os.path.isdir(prefix.unix_path(group.install_folder)), "the install folder was deleted")
        spooler = prefix.spooler(bits)
        check(not [p for p in spooler["printers"] if p["printer"] == PRINTER], "the printer was not deleted")
        check([d for d in spooler["drivers"] if d["driver"] == PRINTER], "the driver is gone, yet reported failed")
        lap("removal: printer removed, driver failed with 87 (text 113), message 114, folder kept, no crash")

        prefix.click(dialog, 2, bits)
        dialog_gone(prefix, None, title_105, bits)
        with open(prefix.output, encoding="utf-8", errors="replace") as output:
            wine_output = output.read()
        for trace in os.listdir(context.artifacts):
            if trace.startswith(group.name) and trace.endswith(".log"):
                with open(os.path.join(context.artifacts, trace), encoding="utf-8", errors="replace") as more:
                    wine_output += more.read()
        check("unimplemented function" not in wine_output, "a program called a function Wine does not have")
        check("Unhandled exception" not in wine_output, "a program crashed")
        facts["winspool calls"] = winspool_calls(wine_output)
        facts["program trace"] = program_trace(wine_output)
        check("DeletePrinterDriverPackageW" not in wine_output,
              "the removal reached DeletePrinterDriverPackageW, which Wine does not export")
        log("the uninstaller ended when Close was pressed")
        return facts
    return run


# --- deployment without a user --------------------------------------------
APPS_ENTRY = r"SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\POS Printer Driver for Windows"
SUCCESS_CODES = {0, 3010}


def run_for_exit_code(prefix, command, bits):
    """Runs a command line to its end and reads its whole exit code, as a
    deployment tool does."""
    records = prefix.probe(["start", command], bits, timeout=300)
    check(records and records[0].get("started"), "%s did not start: %r" % (command, records))
    return records[0]["exitCode"]


def apps_entry(prefix, bits):
    records = prefix.probe(["values", APPS_ENTRY], bits)
    check(records, "the probe read nothing of the entry among installed apps")
    if not records[0]["exists"]:
        return None
    return {r["name"]: r["data"] for r in records[1:]}


def read_log(prefix, context, path, artifact):
    """The deployment log: kept as an artifact, checked for its byte order
    mark and its five tab-separated fields per line (six with data)."""
    with open(prefix.unix_path(path), "rb") as log_file:
        data = log_file.read()
    with open(os.path.join(context.artifacts, artifact), "wb") as kept:
        kept.write(data)
    check(data.startswith(b"\xef\xbb\xbf"), "the log %s does not start with the UTF-8 byte order mark" % path)
    check(data.endswith(b"\r\n"), "the log %s does not end with a line end" % path)
    lines = data[3:].decode("utf-8").split("\r\n")[:-1]
    for line in lines:
        fields = line.split("\t")
        check(len(fields) in (5, 6) and
              re.fullmatch(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d", fields[0]),
              "log line of another form: %r" % line)
    return [line.split("\t")[1:] for line in lines]


def quiet_failure(prefix, context, log, group, setup, facts):
    """Without a printer the quiet install needs the driver store, which
    Wine lacks: the run fails and leaves the machine as it found it."""
    failed_log = r"C:\users\Public\pos-failed.log"
    code = run_for_exit_code(prefix, '"%s" /quiet /log:"%s"' % (setup, failed_log), group.bits)
    facts["setup /quiet without a printer exit code"] = code
    check(not prefix.dialogs(bits=group.bits), "a quiet run left a window")
    steps = read_log(prefix, context, failed_log, group.name + "-failed-log.txt")
    facts["failed install log"] = steps
    check_equal(code, 1603, "exit code of setup /quiet without a printer")
    check_equal((steps[-1][0], int(steps[-1][2])), ("Setup", code), "last step of the failed install log")
    check(not os.path.exists(prefix.unix_path(group.install_folder)), "a failed quiet run left the install folder")
    check(apps_entry(prefix, group.bits) is None, "a failed quiet run left an entry among installed apps")
    undone = [s[0] for s in steps if s[0].startswith("Undo:")]
    check("Undo: remove the install folder" in undone, "the log names no removal of the install folder: %r" % undone)
    log("setup.exe /quiet without a printer ended with 1603 and took back the install folder (%d steps undone)" %
        len(undone))


def usage_changes_nothing(prefix, group, setup, log):
    """setup.exe /? shows its usage in a message box and makes no folder."""
    prefix.start([setup, "/?"])
    box = prefix.wait_dialog("the usage of setup.exe", "setup.exe", FOLDER_NAME, group.bits, timeout=30)
    prefix.click(box, 1, group.bits)
    process_gone(prefix, "setup.exe", group.bits)
    check(not os.path.exists(prefix.unix_path(group.install_folder)), "setup.exe /? made the install folder")
    log("setup.exe /? showed its usage and made no install folder")


def two_runs_at_once(prefix, setup, bits):
    """Two quiet runs started together, as two deployment tools might: their
    exit codes."""
    codes = [None, None]

    def run(index):
        codes[index] = run_for_exit_code(prefix, '"%s" /quiet' % setup, bits)
    threads = [threading.Thread(target=run, args=(index,)) for index in (0, 1)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return sorted(codes, key=lambda code: code == 1618)


def quiet_group(prefix, context, log):
    group = QUIET_X64
    facts = {}
    setup = place_setup(prefix, context)
    quiet_failure(prefix, context, log, group, setup, facts)
    plug_printer(prefix, context.vendor)
    usage_changes_nothing(prefix, group, setup, log)
    install_log = r"C:\users\Public\pos-install.log"
    started = time.monotonic()
    # The spelling of the Windows Installer is as quiet as /quiet.
    code = run_for_exit_code(prefix, '"%s" /qn /log:"%s"' % (setup, install_log), group.bits)
    facts["setup /qn (s)"] = round(time.monotonic() - started, 1)
    facts["setup /qn exit code"] = code
    check(not prefix.dialogs(bits=group.bits), "a quiet run left a window")
    steps = read_log(prefix, context, install_log, group.name + "-install-log.txt")
    facts["install log"] = steps
    check_equal(steps[-1][0], "Setup", "last step of the install log")
    check_equal(int(steps[-1][2]), code, "exit code in the install log")
    check(code in SUCCESS_CODES, "setup /qn ended with %d" % code)
    printers = [p for p in prefix.spooler(group.bits)["printers"] if p["printer"] == PRINTER]
    check_equal(len(printers), 1, "printers named %s after setup /qn" % PRINTER)
    check(os.path.isfile(prefix.unix_path(group.install_folder + "\\qelremove.exe")), "qelremove.exe was not placed")
    log("setup.exe /qn ended with %d, installed %s on %s and logged %d steps" % (code, PRINTER, PORT, len(steps)))

    # Only one installation runs at a time: the other is told to retry.
    codes = two_runs_at_once(prefix, setup, group.bits)
    facts["two setup /quiet at once"] = codes
    check(codes[0] in SUCCESS_CODES and codes[1] == 1618, "two setup /quiet at once ended with %r" % codes)
    check(not prefix.dialogs(bits=group.bits), "a quiet run left a window")
    log("of two setup.exe /quiet started together one ended with %d, the other with 1618" % codes[0])

    entry = apps_entry(prefix, group.bits)
    check(entry is not None, "no entry among installed apps in the 64-bit view")
    uninstaller = group.install_folder + "\\qelremove.exe"
    check_equal(entry.get("DisplayName"), FOLDER_NAME, "DisplayName")
    check_equal(entry.get("DisplayVersion"), "2024.8.29.1", "DisplayVersion")
    check_equal(entry.get("Publisher"), "POS", "Publisher")
    check_equal(entry.get("InstallLocation"), group.install_folder, "InstallLocation")
    check_equal(entry.get("QuietUninstallString"), '"%s" /quiet' % uninstaller, "QuietUninstallString")
    check_equal((entry.get("NoModify"), entry.get("NoRepair")), (1, 1), "NoModify and NoRepair")
    check_equal((entry.get("VersionMajor"), entry.get("VersionMinor")), (2024, 8), "VersionMajor and VersionMinor")
    check_equal(entry.get("DisplayIcon"), '"%s"' % uninstaller, "DisplayIcon")
    check(re.fullmatch(r"20\d{6}", entry.get("InstallDate") or ""), "InstallDate %r" % entry.get("InstallDate"))
    facts["entry among installed apps"] = entry
    log("the entry among installed apps is in the 64-bit view with its quiet uninstall command")

    # The quiet uninstall command as the entry gives it, with a log of its own.
    remove_log = r"C:\users\Public\pos-remove.log"
    code = run_for_exit_code(prefix, entry["QuietUninstallString"] + ' /log:"%s"' % remove_log, group.bits)
    facts["qelremove /quiet exit code"] = code
    check(not prefix.dialogs(bits=group.bits), "a quiet removal left a window")
    steps = read_log(prefix, context, remove_log, group.name + "-remove-log.txt")
    facts["remove log"] = steps
    check_equal(steps[-1][0], "Uninstallation", "last step of the removal log")
    check_equal(int(steps[-1][2]), code, "exit code in the removal log")
    spooler = prefix.spooler(group.bits)
    check(not [p for p in spooler["printers"] if p["printer"] == PRINTER], "the printer was not deleted")
    if code == 0:
        check(not os.path.exists(prefix.unix_path(group.install_folder)), "removal done, yet the folder stays")
        check(apps_entry(prefix, group.bits) is None, "removal done, yet the entry stays")
        log("qelremove.exe /quiet removed everything and the entry (exit code 0)")
    else:
        # Wine 8 answers the driver deletion with error 87, as the
        # interactive groups see: the removal fails and keeps what is left.
        check_equal(code, 1603, "exit code of a failed quiet removal")
        check(os.path.isdir(prefix.unix_path(group.install_folder)), "a failed removal deleted the install folder")
        check(apps_entry(prefix, group.bits) is not None, "a failed removal deleted the entry")
        failed = [s for s in steps if s[1] == "failed"]
        check(failed, "a failed removal logged no failed step")
        log("qelremove.exe /quiet ended with 1603, the failed step logged (%s, %s), folder and entry kept" %
            (failed[0][0], failed[0][2]))
    return facts


SETUP = Group("setup", "x64", "en_US.UTF-8", ENGLISH)
INSTALL_GROUPS = [Group("install-x64-en", "x64", "en_US.UTF-8", ENGLISH),
                  Group("install-x86-zh", "x86", "zh_CN.UTF-8", CHINESE)] + [
    Group("install-%s-%s" % (processor, language), processor, locale, language)
    for processor in ("arm64", "arm") for language, locale in ((ENGLISH, "en_US.UTF-8"), (CHINESE, "zh_CN.UTF-8"))]

QUIET_X64 = Group("quiet-x64", "x64", "en_US.UTF-8", ENGLISH)

GROUPS = {SETUP.name: (SETUP, setup_group), QUIET_X64.name: (QUIET_X64, quiet_group)}
GROUPS.update({group.name: (group, install_group(group)) for group in INSTALL_GROUPS})
# The groups of this machine's own Wine; the ARM ones need an emulated root.
HOST_GROUPS = [SETUP.name, "install-x64-en", "install-x86-zh", QUIET_X64.name]

# The driver's MSI under Wine's Windows Installer (msi_scenarios.py).
from msi_scenarios import MSI_GROUPS  # noqa: E402

GROUPS.update(MSI_GROUPS)
HOST_GROUPS += list(MSI_GROUPS)
