"""Two release builds of one commit, in two folders of other names, with
the files' times and the time zone changed and at two times, write the same
dist/: the same SHA256SUMS and the same bytes. Both are releases of the
stand-ins, marked as not for shipping. The builds are those of the ctest
fixture release_builds (builds.py)."""

import os
import unittest

import builds
import manifests


class TwoBuilds(unittest.TestCase):
    def test_two_builds_of_one_commit_write_the_same_release(self):
        first, second = builds.trees()
        sums = []
        for tree in (first, second):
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
