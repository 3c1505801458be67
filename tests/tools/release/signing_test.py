"""A release signed with a throwaway code-signing certificate: every program
it ships verifies against that root with osslsigncode, the installed
uninstaller inside setup.exe's payload included; stand-ins are never signed."""

import io
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import zipfile

import builds
import fixtures
from fixtures import pe
import manifests

RELEASE = os.path.join(fixtures.SOURCE, "tools", "release", "release.py")
PAYLOAD_FOLDERS = ["i386", "amd64", "arm", "arm64"]


def verify(path, ca_file):
    """osslsigncode's verdict and the digests it reports."""
    result = subprocess.run(["osslsigncode", "verify", "-CAfile", ca_file, "-in", path],
                            capture_output=True, text=True)
    return result


class SignedRelease(unittest.TestCase):
    """A vendor's release: the driver's delivery and a certificate given to
    release.py over a build of the stand-ins (the second tree of the
    fixture release_builds), which it builds again as far as they change."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="qel-signed-release-")
        cls.cert, cls.key = fixtures.make_certificate(os.path.join(cls.work, "key"))
        cls.delivery = fixtures.make_delivery(os.path.join(cls.work, "delivery"))
        fixtures.write_catalog(cls.delivery, cls.cert, cls.key)
        cls.dist = os.path.join(cls.work, "dist")
        tree = builds.trees()[1]
        env = builds.release_environment(QEL_SIGN_CERT=cls.cert, QEL_SIGN_KEY=cls.key, SOURCE_DATE_EPOCH="1735689600",
                                         QEL_USB_VENDOR_ID="c0de")
        cls.result = subprocess.run(
            [fixtures.python(), os.path.join(tree, "tools", "release", "release.py"),
             "--build", os.path.join(tree, "build", "release"), "--dist", cls.dist,
             "--jobs", os.environ.get("QEL_TEST_BUILD_JOBS", "2"), cls.delivery],
            capture_output=True, text=True, env=env)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def setUp(self):
        self.assertEqual(self.result.returncode, 0, self.result.stdout + self.result.stderr)

    def test_setup_verifies_against_the_root(self):
        result = verify(os.path.join(self.dist, "setup.exe"), self.cert)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("Succeeded", result.stdout)

    def test_each_uninstaller_in_the_payload_verifies_against_the_root(self):
        with open(os.path.join(self.dist, "setup.exe"), "rb") as f:
            payload = zipfile.ZipFile(io.BytesIO(pe.resource(f.read(), "DRIVER", 101)))
        for folder in PAYLOAD_FOLDERS:
            with self.subTest(folder):
                path = os.path.join(self.work, "qelremove-%s.exe" % folder)
                with open(path, "wb") as f:
                    f.write(payload.read("%s/qelremove.exe" % folder))
                result = verify(path, self.cert)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertIn("Succeeded", result.stdout)
                # The Authenticode hash the delivery check computes is the
                # one osslsigncode signs and checks.
                digests = re.findall(r"(?:Current|Calculated) message digest\s*:\s*([0-9A-F]+)", result.stdout)
                with open(path, "rb") as f:
                    ours = pe.authenticode_digest(f.read()).hex().upper()
                self.assertEqual(digests, [ours, ours])

    def test_the_msi_verifies_and_its_product_code_is_in_the_manifest(self):
        msi = os.path.join(self.dist, "pos-printer-driver.msi")
        result = verify(msi, self.cert)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("Succeeded", result.stdout)
        found = manifests.manifest_set(os.path.join(self.dist, "winget"))
        entries = [i for i in found["installer"][0]["Installers"] if i["InstallerType"] == "msi"]
        self.assertEqual(len(entries), 1)
        properties = subprocess.run(["msiinfo", "export", msi, "Property"], capture_output=True, text=True).stdout
        self.assertIn("ProductCode\t%s" % entries[0]["ProductCode"], properties)

    def test_the_delivery_files_are_packed_as_delivered(self):
        with open(os.path.join(self.dist, "setup.exe"), "rb") as f:
            payload = zipfile.ZipFile(io.BytesIO(pe.resource(f.read(), "DRIVER", 101)))
        for relative in ["amd64/qelrend6.dll", "qelrend6.cat", "qelpack.inf", "dat/qelrend6.dat"]:
            with open(os.path.join(self.delivery, relative), "rb") as f:
                self.assertEqual(payload.read(relative), f.read(), relative)

    def test_the_release_is_for_shipping(self):
        names = sorted(os.listdir(self.dist))
        self.assertEqual(names, ["SHA256SUMS", "pos-printer-driver.msi", "setup.exe", "winget"])
        manifests.check_release_manifests(self, self.dist, for_shipping=True)


SIGN = os.path.join(fixtures.SOURCE, "tools", "release", "sign.py")


class Certificates(unittest.TestCase):
    """sign.py with each way of giving the certificate, on one module."""

    def test_each_certificate_setting_signs_or_says_what_is_wrong(self):
        with tempfile.TemporaryDirectory() as work:
            cert, key = fixtures.make_certificate(os.path.join(work, "key"))
            pkcs12 = os.path.join(work, "key", "codesign.p12")
            subprocess.run(["openssl", "pkcs12", "-export", "-in", cert, "-inkey", key, "-out", pkcs12,
                            "-passout", "pass:a secret"], check=True, capture_output=True)
            module = os.path.join(fixtures.windows_builds(), "x64", "bin", "qelrend6.dll")
            cases = [
                ("PKCS#12 and its password", dict(QEL_SIGN_PKCS12=pkcs12, QEL_SIGN_PASSWORD="a secret"), None),
                ("PEM certificate and key", dict(QEL_SIGN_CERT=cert, QEL_SIGN_KEY=key), None),
                ("PKCS#12 with a wrong password", dict(QEL_SIGN_PKCS12=pkcs12, QEL_SIGN_PASSWORD="wrong"),
                 "osslsigncode could not sign"),
                ("a certificate without its key", dict(QEL_SIGN_CERT=cert), "go together"),
                ("a missing PKCS#12 file", dict(QEL_SIGN_PKCS12=pkcs12 + ".gone"), "does not exist"),
            ]
            for name, settings, failure in cases:
                with self.subTest(name):
                    out = os.path.join(work, "signed.dll")
                    if os.path.exists(out):
                        os.remove(out)
                    env = {k: v for k, v in os.environ.items() if not k.startswith("QEL_SIGN_")}
                    env.update(settings, SOURCE_DATE_EPOCH="1735689600")
                    result = subprocess.run([fixtures.python(), SIGN, module, out], capture_output=True, text=True,
                                            env=env)
                    if failure:
                        self.assertEqual(result.returncode, 1)
                        self.assertIn(failure, result.stderr)
                        self.assertFalse(os.path.exists(out))
                    else:
                        self.assertEqual(result.returncode, 0, result.stderr)
                        verdict = verify(out, cert)
                        self.assertEqual(verdict.returncode, 0, verdict.stdout + verdict.stderr)
                        # The signing time is the commit's: signing again gives the same bytes.
                        with open(out, "rb") as f:
                            first = f.read()
                        subprocess.run([fixtures.python(), SIGN, module, out], check=True, env=env)
                        with open(out, "rb") as f:
                            self.assertEqual(f.read(), first)


class Settings(unittest.TestCase):
    def test_a_delivery_needs_the_vendor_id_set(self):
        with tempfile.TemporaryDirectory() as work:
            env = {k: v for k, v in os.environ.items() if not k.startswith("QEL_")}
            result = subprocess.run([fixtures.python(), RELEASE, "--build", os.path.join(work, "build"),
                                     "--dist", os.path.join(work, "dist"), work], capture_output=True, text=True,
                                    env=env)
            self.assertEqual(result.returncode, 1)
            self.assertIn("set QEL_USB_VENDOR_ID", result.stderr)
            self.assertEqual(sorted(os.listdir(work)), [])


class StandIns(unittest.TestCase):
    def test_a_release_with_the_stand_ins_is_not_signed(self):
        with tempfile.TemporaryDirectory() as work:
            cert, key = fixtures.make_certificate(os.path.join(work, "key"))
            dist = os.path.join(work, "dist")
            env = dict(os.environ, QEL_SIGN_CERT=cert, QEL_SIGN_KEY=key, SOURCE_DATE_EPOCH="1735689600")
            result = subprocess.run([fixtures.python(), RELEASE, "--build", os.path.join(work, "build"),
                                     "--dist", dist], capture_output=True, text=True, env=env)
            self.assertEqual(result.returncode, 1)
            self.assertIn("refusing to sign a build with the stand-in driver files", result.stderr)
            self.assertFalse(os.path.exists(dist))
            self.assertFalse(os.path.exists(os.path.join(work, "build")))


if __name__ == "__main__":
    unittest.main()
