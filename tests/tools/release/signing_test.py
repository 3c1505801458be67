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
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="qel-signed-release-")
        cls.cert, cls.key = fixtures.make_certificate(os.path.join(cls.work, "key"))
        cls.delivery = fixtures.make_delivery(os.path.join(cls.work, "delivery"))
        fixtures.write_catalog(cls.delivery, cls.cert, cls.key)
        cls.dist = os.path.join(cls.work, "dist")
        env = dict(os.environ, QEL_SIGN_CERT=cls.cert, QEL_SIGN_KEY=cls.key, SOURCE_DATE_EPOCH="1735689600")
        for name in ["QEL_SIGN_PKCS12", "QEL_SIGN_PASSWORD", "QEL_TIMESTAMP_URL", "QEL_RELEASE_URL"]:
            env.pop(name, None)
        cls.result = subprocess.run(
            [fixtures.python(), RELEASE, "--build", os.path.join(cls.work, "build"), "--dist", cls.dist,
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

    def test_the_delivery_files_are_packed_as_delivered(self):
        with open(os.path.join(self.dist, "setup.exe"), "rb") as f:
            payload = zipfile.ZipFile(io.BytesIO(pe.resource(f.read(), "DRIVER", 101)))
        for relative in ["amd64/qelrend6.dll", "qelrend6.cat", "qelpack.inf", "dat/qelrend6.dat"]:
            with open(os.path.join(self.delivery, relative), "rb") as f:
                self.assertEqual(payload.read(relative), f.read(), relative)

    def test_the_release_is_for_shipping(self):
        names = sorted(os.listdir(self.dist))
        self.assertEqual(names, ["SHA256SUMS", "setup.exe", "winget"])
        manifests.check_release_manifests(self, self.dist, for_shipping=True)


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
