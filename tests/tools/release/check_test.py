"""The delivery check: a good delivery made here passes, and each delivery
broken in one fact stops the release with the file and the fact named."""

import hashlib
import os
import shutil
import subprocess
import tempfile
import unittest

import fixtures
from fixtures import delivery


def edit(path, old, new, count=1):
    with open(path, "rb") as f:
        data = f.read()
    assert old in data, (path, old)
    with open(path, "wb") as f:
        f.write(data.replace(old, new, count))


def put(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def copy_module(source, target):
    def change(folder):
        shutil.copyfile(os.path.join(folder, source), os.path.join(folder, target))
    return change


def flip_last_signature_byte(folder):
    # The signature is the last element of the signed data: its final byte.
    path = os.path.join(folder, "qelrend6.cat")
    with open(path, "rb") as f:
        data = bytearray(f.read())
    data[-1] ^= 0x01
    with open(path, "wb") as f:
        f.write(bytes(data))


def without_member(name):
    return lambda folder, members: [m for m in members if m[0] != name]


def flat_hash(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).digest()


def members_digest(folder, arch_folder, name):
    with open(os.path.join(folder, arch_folder, name), "rb") as f:
        return fixtures.pe.authenticode_digest(f.read())


# Each case: what is broken (before the catalog is made, so that the
# catalog agrees with the broken tree, or in the catalog's members, or
# after the catalog is made), and the file and fact the check names.
CASES = [
    # The INF.
    ("INF that does not parse", dict(tree=lambda d: edit(os.path.join(d, "qelpack.inf"), b"[Version]", b"Signature=x\r\n[Version]")),
     "qelpack.inf", "does not parse"),
    ("INF with LF line ends", dict(tree=lambda d: edit(os.path.join(d, "qelpack.inf"), b"\r\n", b"\n", -1)),
     "qelpack.inf", "line ends"),
    ("DriverVer of another version", dict(tree=lambda d: edit(os.path.join(d, "qelpack.inf"), b"2024.08.29.1", b"2024.08.29.2")),
     "qelpack.inf", "the version the one-click installer registers"),
    ("DriverVer of another date", dict(tree=lambda d: edit(os.path.join(d, "qelpack.inf"), b"08/29/2024", b"08/30/2024")),
     "qelpack.inf", "DriverVer's date"),
    ("two models swapped", dict(tree=lambda d: edit(os.path.join(d, "qelpack.inf"),
                                                    b'"POS TR-A2" = PRNTDRV, USBPRINT\\PrinterPOS8060EB\r\n"POS TR-A3"',
                                                    b'"POS TR-A3" = PRNTDRV, USBPRINT\\PrinterPOS8060EB\r\n"POS TR-A2"', 1)),
     "qelpack.inf", "[POS] lists"),
    ("a model missing from NTamd64", dict(tree=lambda d: edit(
        os.path.join(d, "qelpack.inf"), b'[POS.NTamd64]\r\n"POS TR-A1T" = PRNTDRV, USBPRINT\\PrinterPOS8060EB\r\n',
        b"[POS.NTamd64]\r\n")),
     "qelpack.inf", "[POS.NTamd64] lists"),
    ("hardware ID the discovery cannot form", dict(tree=lambda d: edit(os.path.join(d, "qelpack.inf"),
                                                                        b"POS R3zB\" = PRNTDRV, USBPRINT\\PrinterPOS8060EB",
                                                                        b"POS R3zB\" = PRNTDRV, USB\\VID_C0DE&PID_0001")),
     "qelpack.inf", "not of the form the device discovery gives"),
    ("another hardware ID", dict(tree=lambda d: edit(os.path.join(d, "qelpack.inf"),
                                                      b"POS HM-3\" = PRNTDRV, USBPRINT\\PrinterPOS8060EB",
                                                      b"POS HM-3\" = PRNTDRV, USBPRINT\\PrinterPOS8160EB")),
     "qelpack.inf", "not USBPRINT\\PrinterPOS8060EB"),
    ("an NTarm models section", dict(tree=lambda d: edit(os.path.join(d, "qelpack.inf"), b"[DRVFILES]",
                                                         b"[POS.NTarm]\r\n\r\n[DRVFILES]")),
     "qelpack.inf", "[POS.NTarm] is there"),
    ("modules from another source folder", dict(tree=lambda d: edit(os.path.join(d, "qelpack.inf"),
                                                                    b"qelrend6ui.dll = 1,amd64", b"qelrend6ui.dll = 1,x64")),
     "qelpack.inf", "[SourceDisksFiles.amd64]"),
    ("another data file name", dict(tree=lambda d: edit(os.path.join(d, "qelpack.inf"), b"DataFile=qelrend6.dat",
                                                        b"DataFile=qelrend7.dat")),
     "qelpack.inf", "DataFile"),
    # The tree and its modules.
    ("a module of another processor", dict(tree=copy_module("arm64/qelrend6.dll", "amd64/qelrend6.dll")),
     "amd64/qelrend6.dll", "is a PE for ARM64, not for x64"),
    ("a program of another processor", dict(tree=copy_module("i386/qelwizard.exe", "arm/qelwizard.exe")),
     "arm/qelwizard.exe", "not for ARM"),
    ("a program in place of a DLL", dict(tree=copy_module("i386/qelwizard.exe", "i386/qelrend6ui.dll")),
     "i386/qelrend6ui.dll", "is a program, not a DLL"),
    ("a module that is no PE", dict(tree=lambda d: put(os.path.join(d, "arm64", "qelwizard.exe"), b"#!/bin/sh\n")),
     "arm64/qelwizard.exe", "is not a PE module"),
    ("a file the layout does not name", dict(tree=lambda d: put(os.path.join(d, "arm64", "qellang.dll"), b"MZ")),
     "arm64/qellang.dll", "not in the package's layout"),
    ("a folder the layout does not name", dict(tree=lambda d: put(os.path.join(d, "qelhub", "qelhubsrv.exe"), b"MZ")),
     "qelhub", "not in the package's layout"),
    ("a module missing", dict(tree=lambda d: os.remove(os.path.join(d, "i386", "qelrend6ui.dll"))),
     "i386/qelrend6ui.dll", "is missing"),
    # The catalog.
    ("a catalog that is no PKCS#7", dict(after=lambda d: put(os.path.join(d, "qelrend6.cat"), b"catalog\r\n")),
     "qelrend6.cat", "is not a signed catalog"),
    ("a signature that does not verify", dict(after=flip_last_signature_byte),
     "qelrend6.cat", "does not verify"),
    ("the INF not listed", dict(members=without_member("qelpack.inf")),
     "qelpack.inf", "is not listed in qelrend6.cat"),
    # The other processors' modules of that name are listed, with their own hashes.
    ("an ARM module not listed", dict(members=lambda d, m: [x for x in m if x[1] != members_digest(d, "arm", "qelrend6.dll")]),
     "arm/qelrend6.dll", "does not match its hash in qelrend6.cat"),
    ("a data file changed after signing", dict(after=lambda d: edit(os.path.join(d, "dat", "qelrend6.dat"), b"Stand-in", b"Stand-by")),
     "dat/qelrend6.dat", "does not match its hash"),
    ("a module changed after signing", dict(after=lambda d: edit(os.path.join(d, "amd64", "qelrend6ui.dll"), b"This program", b"That program")),
     "amd64/qelrend6ui.dll", "does not match its hash"),
    ("a PE listed with its flat hash", dict(members=lambda d, m: [x for x in m if x[1] != members_digest(d, "amd64", "qelrend6.dll")] + [
        ("qelrend6.dll", flat_hash(os.path.join(d, "amd64", "qelrend6.dll")), False)]),
     "amd64/qelrend6.dll", "does not match its hash"),
]


class DeliveryCheck(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="qel-delivery-check-")
        cls.cert, cls.key = fixtures.make_certificate(os.path.join(cls.work, "key"))
        cls.template = fixtures.make_delivery(os.path.join(cls.work, "template"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def fresh(self, name):
        folder = os.path.join(self.work, name.replace(" ", "-").replace("#", ""))
        shutil.copytree(self.template, folder)
        return folder

    def test_a_good_delivery_passes(self):
        folder = self.fresh("good")
        fixtures.write_catalog(folder, self.cert, self.key)
        problems = delivery.check(folder, fixtures.SOURCE)
        self.assertEqual(problems.lines(), [])
        # Its own root vouches for the catalog's signer; another does not.
        self.assertEqual(delivery.check(folder, fixtures.SOURCE, ca_file=self.cert).lines(), [])
        other_cert, _ = fixtures.make_certificate(os.path.join(self.work, "other"), "Another Root")
        lines = delivery.check(folder, fixtures.SOURCE, ca_file=other_cert).lines()
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("qelrend6.cat: its signature is not made with a certificate that leads", lines[0])

    def test_osslsigncode_finds_each_module_in_the_catalog_the_check_accepts(self):
        # Another reader of catalogs and Authenticode hashes agrees.
        folder = self.fresh("osslsigncode")
        fixtures.write_catalog(folder, self.cert, self.key)
        self.assertEqual(delivery.check(folder, fixtures.SOURCE).lines(), [])
        for arch_folder in fixtures.BUILD_FOLDERS:
            for name in delivery.DRIVER_MODULES:
                with self.subTest(arch_folder + "/" + name):
                    result = subprocess.run(["osslsigncode", "verify", "-CAfile", self.cert, "-catalog",
                                             os.path.join(folder, "qelrend6.cat"), "-in",
                                             os.path.join(folder, arch_folder, name)], capture_output=True, text=True)
                    self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_a_delivery_without_its_own_inf_is_checked_with_the_packages(self):
        folder = self.fresh("no-inf")
        os.remove(os.path.join(folder, "qelpack.inf"))
        members = fixtures.catalog_members(folder)
        with open(os.path.join(fixtures.SOURCE, "package", "qelpack.inf"), "rb") as f:
            members.append(("qelpack.inf", hashlib.sha256(f.read()).digest(), False))
        fixtures.write_catalog(folder, self.cert, self.key, members)
        self.assertEqual(delivery.check(folder, fixtures.SOURCE).lines(), [])

    def test_each_broken_fact_is_named_with_its_file(self):
        for name, change, where, fact in CASES:
            with self.subTest(name):
                folder = self.fresh(name)
                if "tree" in change:
                    change["tree"](folder)
                members = fixtures.catalog_members(folder)
                if "members" in change:
                    members = change["members"](folder, members)
                fixtures.write_catalog(folder, self.cert, self.key, members)
                if "after" in change:
                    change["after"](folder)
                lines = delivery.check(folder, fixtures.SOURCE).lines()
                self.assertEqual(len(lines), 1, "\n".join(lines))
                path, _, said = lines[0].partition(": ")
                self.assertTrue(path.endswith(os.path.join(*where.split("/"))), lines[0])
                self.assertIn(fact, said)

    def test_the_command_stops_with_the_problems(self):
        folder = self.fresh("command")
        fixtures.write_catalog(folder, self.cert, self.key)
        os.remove(os.path.join(folder, "arm", "qelrend6.dll"))
        script = os.path.join(fixtures.SOURCE, "tools", "release", "delivery.py")
        result = subprocess.run([fixtures.python(), script, folder], capture_output=True, text=True)
        self.assertEqual(result.returncode, 1)
        self.assertIn(os.path.join(folder, "arm", "qelrend6.dll") + ": is missing", result.stdout)
        # Every model keeps the note on its hardware ID.
        self.assertIn("note: ", result.stdout)


if __name__ == "__main__":
    unittest.main()
