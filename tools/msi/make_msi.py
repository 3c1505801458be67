#!/usr/bin/python3
"""Builds the driver package's MSI from msi/pos-printer-driver.wxs.in with
wixl, so that two builds of one version give the same bytes.

    make_msi.py --template WXS_IN --output MSI --version 2024.8.29.1
                --custom-action DLL --work DIR ENTRY...

ENTRY is a payload entry as qelpacker takes it: "folder/" or
"name=file" (name relative, "/" as separator). The codes are name-based
UUIDs (version 5) of the version in a fixed namespace; the files' times in
the cabinet and the summary's two times are SOURCE_DATE_EPOCH when it is
set, else midnight UTC of the version's date (its first three parts).

Needs wixl and msibuild (msitools) and Debian's python3-olefile.
"""
import argparse
import calendar
import os
import re
import shutil
import struct
import subprocess
import sys
import uuid

import olefile

# The namespace of every code the package carries; the UpgradeCode is fixed
# in the template.
NAMESPACE = uuid.UUID("5b0d8f3e-7a41-4c2e-9f36-2d8a61c4e0b7")

# The custom actions' types as Windows Installer reads them. wixl sets
# neither the rollback bit nor a plain type 51, so they are set after it.
# 51: sets a property; 1: a DLL in the Binary table; +1024 deferred, +256
# rollback (with deferred), +2048 without impersonation.
ACTION_TYPES = {
    "SetQelInstallDriver": 51,
    "SetQelRollbackDriver": 51,
    "SetQelRemoveDriver": 51,
    "QelInstallDriver": 1 + 1024 + 2048,
    "QelRollbackDriver": 1 + 1024 + 256 + 2048,
    "QelRemoveDriver": 1 + 1024 + 2048,
}


def package_codes(version):
    """The ProductCode and the package code of a version, upper case in braces."""
    def code(kind):
        return "{%s}" % str(uuid.uuid5(NAMESPACE, "%s %s" % (kind, version))).upper()
    return code("ProductCode"), code("PackageCode")


def component_guid(version, name):
    return str(uuid.uuid5(NAMESPACE, "Component %s %s" % (version, name))).upper()


def product_version(version):
    """Windows Installer's ProductVersion of a driver version: its major
    part ends at 255, so the year counts from 2000 ("2024.8.29.1" is
    "24.8.29.1"); the other parts stay."""
    parts = [int(part) for part in version.split(".")]
    if len(parts) != 4 or not 2000 <= parts[0] <= 2255 or parts[1] > 255 or parts[2] > 65535:
        raise SystemExit("make_msi: %s is no driver version of four parts from the year 2000 on" % version)
    return "%d.%d.%d.%d" % (parts[0] - 2000, parts[1], parts[2], parts[3])


def build_time(version):
    """Seconds since 1970: SOURCE_DATE_EPOCH, or the version's date."""
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if epoch:
        return int(epoch)
    year, month, day = (int(part) for part in version.split(".")[:3])
    return calendar.timegm((year, month, day, 0, 0, 0))


def identifier(name):
    """A wixl Id for a payload path: letters, digits, "_" and "."."""
    return re.sub(r"[^A-Za-z0-9_.]", "_", name)


def payload_xml(version, files, staged):
    """The Directory, Component and File elements of the payload tree, one
    component per file with the file as its key path, and the feature's
    references."""
    folders = {}
    for name in files:
        folder, _, base = name.rpartition("/")
        folders.setdefault(folder, []).append(base)
    lines = []
    refs = []

    def component(indent, name):
        component_id = "c_" + identifier(name)
        refs.append('      <ComponentRef Id="%s" />' % component_id)
        lines.append('%s<Component Id="%s" Guid="%s">' % (indent, component_id, component_guid(version, name)))
        lines.append('%s  <File Id="f_%s" Name="%s" Source="%s" KeyPath="yes" />' %
                     (indent, identifier(name), name.rpartition("/")[2], staged + "/" + name))
        lines.append("%s</Component>" % indent)

    for folder in sorted(folders):
        if folder == "":
            continue
        if "/" in folder:
            raise SystemExit("make_msi: the payload has folders in one level only: %s" % folder)
        lines.append('          <Directory Id="d_%s" Name="%s">' % (identifier(folder), folder))
        for base in folders[folder]:
            component("            ", folder + "/" + base)
        lines.append("          </Directory>")
    for base in folders.get("", []):
        component("          ", base)
    return "\n".join(lines), "\n".join(refs)


def stage(entries, folder, mtime):
    """Copies the payload's files under their names, each file dated
    mtime: the cabinet keeps the files' times."""
    if os.path.exists(folder):
        shutil.rmtree(folder)
    files = []
    for entry in entries:
        if entry.endswith("/"):
            continue
        name, sep, source = entry.partition("=")
        if not sep or not name or name.startswith("/") or ".." in name.split("/"):
            raise SystemExit("make_msi: cannot read the entry %s" % entry)
        target = os.path.join(folder, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(source, target)
        os.utime(target, (mtime, mtime))
        files.append(name)
    return files


def filetime(seconds):
    return (seconds + 11644473600) * 10000000


def fix_summary_times(msi, seconds):
    """Sets every FILETIME of the summary information (Created, Last saved)
    to the build time, in place: the stream keeps its size."""
    stream_name = "\x05SummaryInformation"
    with olefile.OleFileIO(msi, write_mode=True) as ole:
        data = bytearray(ole.openstream(stream_name).read())
        # The property set: a header of 28 bytes, one FMTID and offset,
        # then the section: its size, the count, (id, offset) pairs.
        section = struct.unpack_from("<I", data, 44)[0]
        count = struct.unpack_from("<I", data, section + 4)[0]
        changed = 0
        for index in range(count):
            _, offset = struct.unpack_from("<II", data, section + 8 + 8 * index)
            at = section + offset
            if struct.unpack_from("<I", data, at)[0] == 64:  # VT_FILETIME
                struct.pack_into("<Q", data, at + 4, filetime(seconds))
                changed += 1
        if changed == 0:
            raise SystemExit("make_msi: the summary information of %s holds no time" % msi)
        ole.write_stream(stream_name, bytes(data))


def run(command, folder=None):
    result = subprocess.run(command, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    # wixl warns about what it does not know; the build shows only failures.
    if result.returncode != 0:
        sys.stderr.write(result.stdout)
        raise SystemExit("make_msi: %s failed with %d" % (command[0], result.returncode))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--template", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--custom-action", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("entries", nargs="+")
    args = parser.parse_args()

    seconds = build_time(args.version)
    os.makedirs(args.work, exist_ok=True)
    # wixl takes sources relative to the folder it runs in: the work folder.
    work = os.path.abspath(args.work)
    files = stage(args.entries, os.path.join(work, "payload"), seconds)
    dll = os.path.join(work, "qelmsica.dll")
    shutil.copyfile(args.custom_action, dll)
    os.utime(dll, (seconds, seconds))

    product_code, package_code = package_codes(args.version)
    payload, refs = payload_xml(args.version, files, "payload")
    with open(args.template, encoding="utf-8") as template:
        text = template.read()
    fields = {
        "PRODUCT_CODE": product_code.strip("{}"),
        "PRODUCT_VERSION": product_version(args.version),
        "DRIVER_VERSION": args.version,
        "PAYLOAD": payload,
        "COMPONENT_REFS": refs,
        "CUSTOM_ACTION_DLL": "qelmsica.dll",
        "GUID:registration": component_guid(args.version, "registration"),
    }
    for key, value in fields.items():
        text = text.replace("@%s@" % key, value)
    left = re.findall(r"@[A-Z_:a-z]+@", text)
    if left:
        raise SystemExit("make_msi: the template has fields without a value: %s" % " ".join(sorted(set(left))))
    wxs = os.path.join(work, "pos-printer-driver.wxs")
    with open(wxs, "w", encoding="utf-8") as out:
        out.write(text)

    partial = os.path.abspath(args.output) + ".part"
    if os.path.exists(partial):
        os.remove(partial)
    run(["wixl", "-a", "x86", "-o", partial, wxs], work)
    queries = ["UPDATE `CustomAction` SET `Type` = %d WHERE `Action` = '%s'" % (kind, action)
               for action, kind in sorted(ACTION_TYPES.items())]
    command = ["msibuild", partial]
    for query in queries:
        command += ["-q", query]
    command += ["-s", "POS Printer Driver for Windows", "POS", "Intel;1033", package_code]
    run(command)
    fix_summary_times(partial, seconds)
    os.replace(partial, args.output)


if __name__ == "__main__":
    main()
