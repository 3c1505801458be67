"""The winget manifests of a release (schema 1.10.0): version, installer and
default-locale manifest, with an installer entry for setup.exe and, when the
release has one, for the MSI."""

import os

import yaml

MANIFEST_VERSION = "1.10.0"
IDENTIFIER = "POS.PrinterDriver"
NAME = "POS Printer Driver for Windows"
PUBLISHER = "POS"
# qelclick needs Windows 10 version 1607 (its DLL search rules).
MINIMUM_OS = "10.0.14393.0"
NO_URL = "https://example.invalid/QEL_RELEASE_URL-is-not-set"

# setup.exe's exit codes that winget should know; 1167 is a success.
SETUP_SUCCESS_CODES = [1167]
SETUP_RETURN_CODES = [
    (3010, "rebootRequiredToFinish", "done; a driver file is put in place at the next restart"),
    (1618, "installInProgress", "another installation or removal of this driver runs"),
    (1638, "downgrade", "a newer version of the driver is installed; nothing was changed"),
    (1603, "contactSupport", "failed; the log names the step and its error, and what the run added is undone"),
    (1633, "systemNotSupported", "the processor of this system is not supported"),
    (1602, "cancelledByUser", "cancelled"),
]


def schema_line(kind):
    return "# yaml-language-server: $schema=https://aka.ms/winget-manifest.%s.%s.schema.json\n" % (kind, MANIFEST_VERSION)


def write(folder, version, setup, msi=None, release_url=None, not_for_shipping=False):
    """setup and msi: dicts with name, sha256 (and product_code for the MSI).
    Returns the paths written."""
    os.makedirs(folder, exist_ok=True)
    base = (release_url or NO_URL).rstrip("/")
    notes = []
    if not release_url:
        notes.append("QEL_RELEASE_URL was not set when this release was made: the installer addresses are "
                     "placeholders (%s/...), to be replaced by the addresses the files are published at." % NO_URL)
    if not_for_shipping:
        notes.insert(0, "NOT FOR SHIPPING: built without the driver's delivery, with stand-in driver files.")
    header_notes = "".join("# %s\n" % note for note in notes)

    setup_entry = {
        "Architecture": "x86",
        "InstallerType": "exe",
        "Scope": "machine",
        "InstallerUrl": "%s/%s" % (base, setup["name"]),
        "InstallerSha256": setup["sha256"].upper(),
        "InstallModes": ["interactive", "silent", "silentWithProgress"],
        "InstallerSwitches": {"Silent": "/quiet", "SilentWithProgress": "/quiet", "Log": '/log:"<LOGPATH>"'},
        "InstallerSuccessCodes": SETUP_SUCCESS_CODES,
        "ExpectedReturnCodes": [{"InstallerReturnCode": code, "ReturnResponse": response}
                                for code, response, _ in SETUP_RETURN_CODES],
        "UpgradeBehavior": "install",
        "ElevationRequirement": "elevatesSelf",
        "ProductCode": NAME,
        "AppsAndFeaturesEntries": [{"DisplayName": NAME, "DisplayVersion": version, "ProductCode": NAME}],
    }
    installers = [setup_entry]
    if msi:
        installers.append({
            "Architecture": "x86",
            "InstallerType": "msi",
            "Scope": "machine",
            "InstallerUrl": "%s/%s" % (base, msi["name"]),
            "InstallerSha256": msi["sha256"].upper(),
            "ProductCode": msi["product_code"],
            "UpgradeBehavior": "install",
        })
    codes_comment = "".join("#   %d %s: %s\n" % item for item in SETUP_RETURN_CODES)
    codes_comment = ("# setup.exe's exit codes: 0 done, 1167 the driver package is installed with no supported "
                     "printer plugged in (a success: Windows installs a printer plugged in later), and\n" + codes_comment)

    documents = {
        "%s.yaml" % IDENTIFIER: ("version", {
            "PackageIdentifier": IDENTIFIER, "PackageVersion": version, "DefaultLocale": "en-US",
            "ManifestType": "version", "ManifestVersion": MANIFEST_VERSION}, ""),
        "%s.installer.yaml" % IDENTIFIER: ("installer", {
            "PackageIdentifier": IDENTIFIER, "PackageVersion": version, "MinimumOSVersion": MINIMUM_OS,
            "Installers": installers, "ManifestType": "installer", "ManifestVersion": MANIFEST_VERSION},
            codes_comment),
        "%s.locale.en-US.yaml" % IDENTIFIER: ("defaultLocale", {
            "PackageIdentifier": IDENTIFIER, "PackageVersion": version, "PackageLocale": "en-US",
            "Publisher": PUBLISHER, "PackageName": NAME, "License": "Proprietary",
            "ShortDescription": ("NOT FOR SHIPPING (stand-in driver files): " if not_for_shipping else "") +
            "Driver and one-click installer for POS USB receipt printers",
            "Description": "Installs the driver package, the printer driver and a printer for every supported POS "
                           "USB receipt printer plugged in; its uninstaller removes them again.",
            "ReleaseNotes": " ".join(notes) if notes else None,
            "Tags": ["printer", "driver", "pos", "receipt-printer"],
            "ManifestType": "defaultLocale", "ManifestVersion": MANIFEST_VERSION}, ""),
    }
    written = []
    for name, (kind, document, comment) in documents.items():
        document = {key: value for key, value in document.items() if value is not None}
        path = os.path.join(folder, name)
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            f.write(schema_line(kind) + header_notes + comment)
            f.write(yaml.safe_dump(document, sort_keys=False, allow_unicode=True, width=1000))
        written.append(path)
    return written
