"""Two release builds of one commit, in two folders of other names, with
the files' times and the time zone changed and at two times, write the same
dist/: the same SHA256SUMS and the same bytes. Both are releases of the
stand-ins, marked as not for shipping."""

import os
import shutil
import subprocess
import tempfile
import unittest

import fixtures
import manifests


def tracked_files(source):
    result = subprocess.run(["git", "-C", source, "ls-files", "-z"], capture_output=True)
    if result.returncode == 0:
        return [name for name in result.stdout.decode().split("\0") if name]
    names = []
    for root, dirs, files in os.walk(source):
        dirs[:] = [d for d in dirs if d not in ("build", "dist", ".git")]
        names += [os.path.relpath(os.path.join(root, f), source) for f in files]
    return names


def copy_tree(source, target, names, times=None):
    for name in names:
        path = os.path.join(source, name)
        if not os.path.isfile(path):
            continue  # removed in the working tree
        os.makedirs(os.path.dirname(os.path.join(target, name)), exist_ok=True)
        shutil.copy2(path, os.path.join(target, name))
        if times is not None:
            os.utime(os.path.join(target, name), (times, times))


def commit_time(source):
    result = subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"], capture_output=True, text=True)
    return result.stdout.strip() if result.returncode == 0 and result.stdout.strip() else "1735689600"


class TwoBuilds(unittest.TestCase):
    def test_two_builds_of_one_commit_write_the_same_release(self):
        source = fixtures.SOURCE
        names = tracked_files(source)
        epoch = commit_time(source)
        with tempfile.TemporaryDirectory() as work:
            first = os.path.join(work, "a")
            second = os.path.join(work, "elsewhere", "another checkout")
            copy_tree(source, first, names)
            copy_tree(source, second, names, times=978307200)  # 2001-01-01
            sums = []
            for tree, zone in [(first, "UTC"), (second, "Asia/Shanghai")]:
                env = dict(os.environ, SOURCE_DATE_EPOCH=epoch, TZ=zone)
                for name in ["QEL_SIGN_PKCS12", "QEL_SIGN_CERT", "QEL_SIGN_KEY", "QEL_RELEASE_URL",
                             "QEL_USB_VENDOR_ID"]:
                    env.pop(name, None)
                result = subprocess.run(
                    [fixtures.python(), os.path.join(tree, "tools", "release", "release.py"),
                     "--jobs", os.environ.get("QEL_TEST_BUILD_JOBS", "2")],
                    capture_output=True, text=True, env=env)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                with open(os.path.join(tree, "dist", "SHA256SUMS")) as f:
                    sums.append(f.read())
            self.assertEqual(sums[0], sums[1])
            self.assertIn("setup-not-for-shipping.exe", sums[0])
            # A release of the stand-ins says what it is in each output.
            self.assertEqual(sorted(os.listdir(os.path.join(first, "dist"))),
                             ["NOT-FOR-SHIPPING.txt", "SHA256SUMS", "pos-printer-driver-not-for-shipping.msi",
                              "setup-not-for-shipping.exe", "winget"])
            if manifests.schemas_present():
                manifests.check_release_manifests(self, os.path.join(first, "dist"), for_shipping=False)
            for line in sums[0].splitlines():
                name = line.split("  ", 1)[1]
                with open(os.path.join(first, "dist", name), "rb") as a, \
                        open(os.path.join(second, "dist", name), "rb") as b:
                    self.assertEqual(a.read(), b.read(), name)


if __name__ == "__main__":
    unittest.main()
