"""The winget manifests: valid against the published 1.10.0 schemas for
setup.exe alone and with the MSI, with and without the download address,
and saying what setup.exe's exit codes mean."""

import sys
import tempfile
import unittest

import fixtures  # noqa: F401  (puts tools/release on the path)
import manifests
import winget

SETUP = {"name": "setup.exe", "sha256": "ab" * 32}
MSI = {"name": "pos-printer-driver.msi", "sha256": "cd" * 32,
       "product_code": "{6A3F0C5E-2B1D-4E7A-9C3B-5D2E1F0A7B64}"}

CASES = [
    ("setup.exe, no address", dict(msi=None, release_url=None, not_for_shipping=False)),
    ("setup.exe and MSI at an address", dict(msi=MSI, release_url="https://downloads.example.com/pos/2024.8.29.1/",
                                              not_for_shipping=False)),
    ("stand-ins", dict(msi=MSI, release_url=None, not_for_shipping=True)),
]


class Manifests(unittest.TestCase):
    def test_each_set_is_valid_and_says_what_it_is(self):
        for name, settings in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                winget.write(folder, "2024.8.29.1", SETUP, **settings)
                found = manifests.manifest_set(folder)
                self.assertEqual(sorted(found), ["defaultLocale", "installer", "version"])
                for data, _ in found.values():
                    self.assertEqual((data["PackageIdentifier"], data["PackageVersion"]),
                                     ("POS.PrinterDriver", "2024.8.29.1"))
                installers = found["installer"][0]["Installers"]
                self.assertEqual([i["InstallerType"] for i in installers],
                                 ["exe", "msi"] if settings["msi"] else ["exe"])
                exe = installers[0]
                self.assertEqual((exe["Scope"], exe["InstallerSwitches"]["Silent"], exe["InstallerSwitches"]["Log"]),
                                 ("machine", "/quiet", '/log:"<LOGPATH>"'))
                self.assertEqual(exe["InstallerSha256"], "AB" * 32)
                codes = {c["InstallerReturnCode"]: c["ReturnResponse"] for c in exe["ExpectedReturnCodes"]}
                self.assertEqual({k: codes[k] for k in (3010, 1618, 1638, 1603)},
                                 {3010: "rebootRequiredToFinish", 1618: "installInProgress", 1638: "downgrade",
                                  1603: "contactSupport"})
                # No supported printer plugged in is a success for winget.
                self.assertEqual(exe["InstallerSuccessCodes"], [1167])
                self.assertIn("1167 the driver package is installed with no supported printer", found["installer"][1])
                if settings["msi"]:
                    self.assertEqual(installers[1]["ProductCode"], MSI["product_code"])
                url = settings["release_url"]
                notes = found["defaultLocale"][0].get("ReleaseNotes", "")
                if url:
                    self.assertEqual(exe["InstallerUrl"], url.rstrip("/") + "/setup.exe")
                    self.assertNotIn("QEL_RELEASE_URL", notes)
                else:
                    self.assertIn("QEL_RELEASE_URL-is-not-set", exe["InstallerUrl"])
                    self.assertIn("QEL_RELEASE_URL was not set", notes)
                    self.assertIn("QEL_RELEASE_URL was not set", found["installer"][1])
                marked = "NOT FOR SHIPPING" in found["defaultLocale"][0]["ShortDescription"]
                self.assertEqual(marked, settings["not_for_shipping"])


if __name__ == "__main__":
    if not manifests.schemas_present():
        print("skipped: the winget schemas are not at %s (set QEL_WINGET_SCHEMAS)" % manifests.SCHEMAS)
        sys.exit(77)
    unittest.main()
