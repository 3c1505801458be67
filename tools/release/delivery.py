#!/usr/bin/python3
"""The delivery check: every fact the programs rely on, checked against a
driver delivery before anything of it is packed.

    delivery.py [--source TREE] [--ca-file PEM] DELIVERY

A delivery is the folder named by QEL_DRIVER_DELIVERY:

    i386/ amd64/ arm/ arm64/   qelwizard.exe, qelrend6.dll, qelrend6ui.dll
    dat/qelrend6.dat           the model data file
    qelrend6.cat               the signed catalog of the package
    qelpack.inf                (optional) the INF the catalog was made for;
                               without it the package's own package/qelpack.inf

Each problem is printed as "FILE: FACT" and the exit code is 1 when there is
one. The facts come from the programs' sources: the model table
(installer/install/model_table.cpp), the version the one-click installer
registers (common/package_version.h), the processor folders
(common/processors.h) and the hardware ID the device discovery forms.
"""

import argparse
import hashlib
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import catalog  # noqa: E402
import pe  # noqa: E402

# Folder of each processor, the INF's platform suffixes for it, and the
# machine a module in that folder is built for.
ARCHITECTURES = [
    # folder, SourceDisks suffix, models section suffix (None: none)
    ("i386", "x86", "NTx86"),
    ("amd64", "amd64", "NTamd64"),
    ("arm64", "arm64", "NTarm64"),
    ("arm", "arm", None),
]
ARCH_FILES = ["qelwizard.exe", "qelrend6.dll", "qelrend6ui.dll"]
DRIVER_MODULES = ["qelrend6.dll", "qelrend6ui.dll"]
DATA_FILE = "dat/qelrend6.dat"
CATALOG = "qelrend6.cat"
INF = "qelpack.inf"
CLASS_GUID = "{4D36E979-E325-11CE-BFC1-08002BE10318}"


class Problems:
    def __init__(self):
        self.items = []

    def add(self, where, fact):
        self.items.append((where, fact))

    def __bool__(self):
        return bool(self.items)

    def lines(self):
        return ["%s: %s" % item for item in self.items]


# --- what the programs have built in -------------------------------------


def model_table(source):
    """The model table's display names, "POS" and the model, in order."""
    path = os.path.join(source, "installer", "install", "model_table.cpp")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    rows = re.findall(r'\{TEXT\("([^"]*)"\), TEXT\("([^"]*)"\), \{[^}]*\}\}', text)
    if not rows:
        raise SystemExit("%s: no model rows found" % path)
    return ["%s %s" % row for row in rows]


def package_version(source):
    """The version the one-click installer registers, as four numbers."""
    path = os.path.join(source, "common", "package_version.h")
    with open(path, encoding="utf-8") as f:
        match = re.search(r"kPackageVersion\[4\] = \{(\d+), (\d+), (\d+), (\d+)\}", f.read())
    if not match:
        raise SystemExit("%s: no kPackageVersion found" % path)
    return tuple(int(part) for part in match.groups())


def hardware_id_checksum(data):
    """The checksum the device discovery appends to a printer's description."""
    low = [0x0000, 0xC0C1, 0xC181, 0x0140, 0xC301, 0x03C0, 0x0280, 0xC241,
           0xC601, 0x06C0, 0x0780, 0xC741, 0x0500, 0xC5C1, 0xC481, 0x0440]
    high = [0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00, 0x2800, 0xE401,
            0xA001, 0x6C00, 0x7800, 0xB401, 0x5000, 0x9C01, 0x8801, 0x4600]
    value = 0
    for byte in data:
        index = (value & 0xFF) ^ byte
        value = low[index & 0x0F] ^ high[index >> 4] ^ (value >> 8)
    return value


def discovery_form(hardware_id):
    """Whether the ID has the form the device discovery gives its IDs:
    "usbprint\\", at most 32 characters of description, four hexadecimal
    digits (compared as Plug and Play compares IDs, in any case)."""
    return bool(hardware_id.isascii() and
                re.fullmatch(r"usbprint\\(.{1,32})([0-9a-f]{4})", hardware_id, re.IGNORECASE | re.DOTALL))


def discovery_id(description):
    """The hardware ID the device discovery forms for a printer that reports
    this description."""
    description = description[:32]
    return ("usbprint\\%s%04x" % (description, hardware_id_checksum(description.encode("ascii")))).lower()


def package_hardware_id(source):
    """The one hardware ID of the package's own INF's model lines."""
    with open(os.path.join(source, "package", INF), "rb") as f:
        sections = parse_inf(f.read())
    ids = {values[1].strip() for key, values in section(sections, "POS") or [] if len(values) == 2}
    if len(ids) != 1:
        raise SystemExit("package/%s: its model lines do not share one hardware ID" % INF)
    return ids.pop()


# --- the INF ---------------------------------------------------------------


class InfError(Exception):
    pass


def parse_inf(data):
    """Sections in order, each a list of (key or None, [values]) lines."""
    if data.startswith(b"\xef\xbb\xbf") or data.startswith(b"\xff\xfe"):
        raise InfError("starts with a byte order mark; the INF is plain ASCII")
    try:
        text = data.decode("ascii")
    except UnicodeDecodeError as error:
        raise InfError("is not ASCII (byte %d)" % error.start)
    if re.search(r"(?<!\r)\n", text) or re.search(r"\r(?!\n)", text):
        raise InfError("has line ends other than CR LF")
    sections = {}
    order = []
    current = None
    for number, raw in enumerate(text.split("\r\n"), 1):
        line = strip_comment(raw).strip()
        if not line:
            continue
        if line.startswith("["):
            if not line.endswith("]") or len(line) < 3:
                raise InfError("line %d: a section header without its closing bracket" % number)
            name = line[1:-1].strip()
            if name.lower() in (n.lower() for n in sections):
                raise InfError("line %d: section [%s] appears twice" % (number, name))
            current = []
            sections[name] = current
            order.append(name)
            continue
        if current is None:
            raise InfError("line %d: a line outside every section" % number)
        key, line = split_key(line)
        values = [unquote(v.strip()) for v in split_values(line)]
        current.append((key, values))
    return sections


def strip_comment(line):
    quoted = False
    for i, c in enumerate(line):
        if c == '"':
            quoted = not quoted
        elif c == ";" and not quoted:
            return line[:i]
    return line


def split_key(line):
    """The key before the first "=" outside quotes (None without one), and
    the values' text."""
    quoted = False
    for i, c in enumerate(line):
        if c == '"':
            quoted = not quoted
        elif c == "=" and not quoted:
            return unquote(line[:i].strip()), line[i + 1:]
    return None, line


def split_values(text):
    values, current, quoted = [], "", False
    for c in text:
        if c == '"':
            quoted = not quoted
            current += c
        elif c == "," and not quoted:
            values.append(current)
            current = ""
        else:
            current += c
    values.append(current)
    return values


def unquote(text):
    if len(text) >= 2 and text[0] == '"' and text[-1] == '"':
        return text[1:-1]
    return text


def section(sections, name):
    for key in sections:
        if key.lower() == name.lower():
            return sections[key]
    return None


def value(sections, section_name, key):
    lines = section(sections, section_name) or []
    for k, values in lines:
        if k is not None and k.lower() == key.lower():
            return ",".join(values)
    return None


def check_inf(inf_path, source, problems, notes):
    where = inf_path
    package_id = package_hardware_id(source)
    with open(inf_path, "rb") as f:
        data = f.read()
    try:
        sections = parse_inf(data)
    except InfError as error:
        problems.add(where, "does not parse: it %s" % error)
        return
    version = package_version(source)
    models = model_table(source)

    def expect(section_name, key, wanted, fact):
        got = value(sections, section_name, key)
        if got is None or got.strip().lower() != wanted.lower():
            problems.add(where, "[%s] %s is %s, not %s: %s" % (
                section_name, key, "missing" if got is None else '"%s"' % got, wanted, fact))

    expect("Version", "Signature", "$Windows NT$", "the INF of a Windows NT driver package")
    expect("Version", "Class", "Printer", "a printer driver package")
    expect("Version", "ClassGUID", CLASS_GUID, "the printer device class")
    expect("Version", "Provider", "POS", "the provider the programs name")
    expect("Version", "CatalogFile", CATALOG, "the catalog the package carries")
    driver_ver = value(sections, "Version", "DriverVer")
    match = re.fullmatch(r"\s*(\d\d)/(\d\d)/(\d{4})\s*,\s*(\d+)\.(\d+)\.(\d+)\.(\d+)\s*", driver_ver or "")
    wanted = "%d.%d.%d.%d" % version
    if not match:
        problems.add(where, "[Version] DriverVer is %s, not MM/DD/YYYY,%s" % (
            "missing" if driver_ver is None else '"%s"' % driver_ver, wanted))
    else:
        month, day, year = (int(x) for x in match.groups()[:3])
        inf_version = tuple(int(x) for x in match.groups()[3:])
        if inf_version != version:
            problems.add(where, "DriverVer's version %s is not %s, the version the one-click installer "
                         "registers its printer drivers with" % (".".join(map(str, inf_version)), wanted))
        if (year, month, day) != version[:3]:
            problems.add(where, "DriverVer's date %02d/%02d/%04d is not %02d/%02d/%04d, the date the one-click "
                         "installer registers with its version" % ((month, day, year) + (version[1], version[2],
                                                                                          version[0])))

    manufacturer = section(sections, "Manufacturer") or []
    expected_decorations = ["NTx86", "NTamd64", "NTarm64", "NTarm"]
    if (len(manufacturer) != 1 or manufacturer[0][0] != "%PRV%" or
            [v.strip() for v in manufacturer[0][1]] != ["POS"] + expected_decorations):
        problems.add(where, "[Manufacturer] is not the one line %PRV%=POS, NTx86, NTamd64, NTarm64, NTarm")
    expect("Strings", "PRV", "POS", "the manufacturer's name")

    for suffix in ["", ".NTx86", ".NTamd64", ".NTarm64"]:
        name = "POS" + suffix
        lines = section(sections, name)
        if lines is None:
            problems.add(where, "[%s] is missing: the models section the package's platforms need" % name)
            continue
        names = [key for key, _ in lines]
        if names != models:
            problems.add(where, "[%s] lists %s, not the model table's %d models in order (%s)" % (
                name, ", ".join(str(n) for n in names), len(models), ", ".join(models)))
        for key, values in lines:
            fields = [v.strip() for v in values]
            if len(fields) != 2 or fields[0].upper() != "PRNTDRV":
                problems.add(where, "[%s] %s: %s is not PRNTDRV and one hardware ID" % (name, key, ", ".join(fields)))
            elif not discovery_form(fields[1]):
                problems.add(where, "[%s] %s: the hardware ID %s is not of the form the device discovery gives "
                             "its IDs (usbprint\\, the description, four hexadecimal digits)" % (name, key, fields[1]))
            elif fields[1].lower() != package_id.lower():
                problems.add(where, "[%s] %s: the hardware ID %s is not %s, the one the package's model lines "
                             "name" % (name, key, fields[1], package_id))
            elif fields[1].lower() != discovery_id(key).lower():
                notes.add(where, "[%s] %s: the device discovery forms %s for a printer that reports %s, not %s; "
                          "Plug and Play installs this INF only for printers whose ID is %s, other printers of "
                          "this model get the driver by the installer's own registration" % (
                              name, key, discovery_id(key), key, fields[1], fields[1]))
    if section(sections, "POS.NTarm") is not None:
        problems.add(where, "[POS.NTarm] is there: the package has no models section for 32-bit ARM")

    expect("PRNTDRV", "DriverFile", "qelrend6.dll", "the rendering module the installer stages")
    expect("PRNTDRV", "ConfigFile", "qelrend6ui.dll", "the configuration module the installer stages")
    expect("PRNTDRV", "DataFile", "qelrend6.dat", "the data file the installer copies")
    expect("PRNTDRV", "CopyFiles", "DRVFILES", "the driver's files")
    drvfiles = sorted(values[0].strip().lower() for key, values in section(sections, "DRVFILES") or [])
    if drvfiles != sorted(["qelrend6.dll", "qelrend6ui.dll", "qelrend6.dat"]):
        problems.add(where, "[DRVFILES] is %s, not qelrend6.dll, qelrend6ui.dll, qelrend6.dat" % ", ".join(drvfiles))
    expect("DestinationDirs", "DefaultDestDir", "66000", "the printer driver folder")
    for folder, platform, _ in ARCHITECTURES:
        disks = section(sections, "SourceDisksNames." + platform)
        if disks is None or len(disks) != 1 or disks[0][0] != "1" or [v.strip() for v in disks[0][1]] != ["", "", "", ""]:
            problems.add(where, "[SourceDisksNames.%s] is not the one disk 1 = ,,, (the INF's folder)" % platform)
        files = {key.lower(): [v.strip() for v in values]
                 for key, values in section(sections, "SourceDisksFiles." + platform) or [] if key}
        wanted_files = {name: ["1", folder] for name in DRIVER_MODULES}
        if files != wanted_files:
            problems.add(where, "[SourceDisksFiles.%s] does not put qelrend6.dll and qelrend6ui.dll on disk 1 in "
                         "%s, the folder of that processor in the package" % (platform, folder))
    files = {key.lower(): [v.strip() for v in values]
             for key, values in section(sections, "SourceDisksFiles") or [] if key}
    if files != {"qelrend6.dat": ["1", "dat"]}:
        problems.add(where, "[SourceDisksFiles] does not put qelrend6.dat (alone) on disk 1 in dat")


# --- the tree and its modules ----------------------------------------------


def layout():
    names = {INF, CATALOG, DATA_FILE}
    for folder, _, _ in ARCHITECTURES:
        names.update("%s/%s" % (folder, name) for name in ARCH_FILES)
    return names


def check_tree(delivery, problems, required_inf):
    named = layout()
    required = named - ({INF} if not required_inf else set())
    folders = {name.split("/")[0] for name in named if "/" in name}
    found = set()
    for root, dirs, files in os.walk(delivery):
        relative_root = os.path.relpath(root, delivery).replace(os.sep, "/")
        for d in sorted(dirs):
            relative = d if relative_root == "." else relative_root + "/" + d
            path = os.path.join(root, d)
            if relative not in folders or os.path.islink(path):
                problems.add(os.path.join(delivery, relative), "is not in the package's layout")
        dirs[:] = [d for d in dirs if (d if relative_root == "." else relative_root + "/" + d) in folders
                   and not os.path.islink(os.path.join(root, d))]
        for name in sorted(files):
            relative = name if relative_root == "." else relative_root + "/" + name
            path = os.path.join(root, name)
            if relative not in named or not os.path.isfile(path) or os.path.islink(path):
                problems.add(path, "is not in the package's layout (it names %s)" % ", ".join(sorted(named)))
            else:
                found.add(relative)
    for relative in sorted(required - found):
        problems.add(os.path.join(delivery, relative), "is missing: the package's layout needs it")
    for folder, _, _ in ARCHITECTURES:
        for name in ARCH_FILES:
            relative = "%s/%s" % (folder, name)
            if relative not in found:
                continue
            path = os.path.join(delivery, relative)
            with open(path, "rb") as f:
                data = f.read()
            try:
                image = pe.read(data)
            except pe.NotPe as error:
                problems.add(path, "is not a PE module: %s" % error)
                continue
            wanted = pe.MACHINES[folder]
            if image.machine != wanted:
                problems.add(path, "is a PE for %s, not for %s, the processor of the folder %s" % (
                    pe.machine_name(image.machine), pe.machine_name(wanted), folder))
            if image.is_dll != name.endswith(".dll"):
                problems.add(path, "is %s, not %s" % ("a DLL" if image.is_dll else "a program",
                                                      "a DLL" if name.endswith(".dll") else "a program"))
    return found


# --- the catalog ----------------------------------------------------------------


def check_catalog(delivery, inf_path, problems, ca_file=None):
    path = os.path.join(delivery, CATALOG)
    if not os.path.isfile(path):
        return
    with open(path, "rb") as f:
        data = f.read()
    try:
        signed = catalog.read(data)
    except catalog.NotACatalog as error:
        problems.add(path, "is not a signed catalog (DER PKCS#7 signed data of a catalog list): %s" % error)
        return
    for failure in catalog.signature_problems(signed, ca_file):
        problems.add(path, "its signature %s" % failure)

    listed = [(os.path.basename(inf_path), inf_path, False), ("qelrend6.dat", os.path.join(delivery, DATA_FILE), False)]
    for folder, _, _ in ARCHITECTURES:
        for name in DRIVER_MODULES:
            listed.append((name, os.path.join(delivery, folder, name), True))
    for name, file_path, is_pe in listed:
        if not os.path.isfile(file_path):
            continue
        with open(file_path, "rb") as f:
            content = f.read()
        members = signed.members
        algorithms = {m.algorithm for m in members} or {"sha1"}
        hashes = {}
        for algorithm in algorithms:
            if is_pe:
                try:
                    hashes[algorithm] = pe.authenticode_digest(content, algorithm)
                except pe.NotPe:
                    hashes[algorithm] = None
            else:
                hashes[algorithm] = hashlib.new(algorithm, content).digest()
        by_hash = [m for m in members if hashes.get(m.algorithm) is not None and m.digest == hashes[m.algorithm]]
        named = [m for m in members if m.file_name is not None and m.file_name.lower() == name.lower()]
        kind = "the Authenticode hash" if is_pe else "the hash"
        if by_hash:
            member = by_hash[0]
            if member.is_pe_image != is_pe:
                problems.add(file_path, "is listed in %s as %s, not as %s" % (
                    CATALOG, "a PE image" if member.is_pe_image else "a flat file",
                    "a PE image" if is_pe else "a flat file"))
            continue
        if named:
            problems.add(file_path, "does not match its hash in %s: %s of the file is %s, the catalog lists %s for %s" % (
                CATALOG, kind, (hashes.get(named[0].algorithm) or b"").hex(), ", ".join(m.digest.hex() for m in named),
                name))
        else:
            problems.add(file_path, "is not listed in %s: no member has %s of the file (%s)" % (
                CATALOG, kind, ", ".join("%s %s" % (a, (h or b"").hex()) for a, h in sorted(hashes.items()))))


def check(delivery, source, ca_file=None, notes=None):
    problems = Problems()
    notes = notes if notes is not None else Problems()
    delivery = os.path.abspath(delivery)
    if not os.path.isdir(delivery):
        problems.add(delivery, "is not a folder")
        return problems
    own_inf = os.path.join(delivery, INF)
    inf_path = own_inf if os.path.isfile(own_inf) else os.path.join(source, "package", INF)
    check_inf(inf_path, source, problems, notes)
    check_tree(delivery, problems, required_inf=False)
    check_catalog(delivery, inf_path, problems, ca_file)
    return problems


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Checks a driver delivery against what the programs rely on.")
    parser.add_argument("delivery")
    parser.add_argument("--source", default=os.path.normpath(os.path.join(here, "..", "..")))
    parser.add_argument("--ca-file", default=os.environ.get("QEL_CATALOG_CAFILE") or None,
                        help="root certificates (PEM) the catalog's signature must lead to")
    args = parser.parse_args()
    notes = Problems()
    problems = check(args.delivery, args.source, args.ca_file, notes)
    # The same note for each model of each section says one thing once a model.
    seen = set()
    for where, fact in notes.items:
        model_fact = fact.split("] ", 1)[-1]
        if model_fact not in seen:
            seen.add(model_fact)
            print("note: %s: %s" % (where, model_fact))
    for line in problems.lines():
        print(line)
    if problems:
        print("the delivery check found %d problem(s)" % len(problems.items), file=sys.stderr)
        return 1
    print("the delivery %s agrees with what the programs rely on" % os.path.abspath(args.delivery))
    return 0


if __name__ == "__main__":
    sys.exit(main())
