"""Checks of a release's winget manifests against the published schemas
(../shared/winget-schema/1.10.0/ beside the checkout, or
QEL_WINGET_SCHEMAS)."""

import hashlib
import json
import os

import jsonschema
import yaml

import fixtures

SCHEMAS = os.environ.get("QEL_WINGET_SCHEMAS") or os.path.normpath(
    os.path.join(fixtures.SOURCE, "..", "shared", "winget-schema", "1.10.0"))
KINDS = {"version": "version", "installer": "installer", "locale.en-US": "defaultLocale"}


def schemas_present():
    return os.path.isfile(os.path.join(SCHEMAS, "manifest.installer.1.10.0.json"))


def validate(path, kind):
    """The manifest as data, after checking it against its schema."""
    with open(os.path.join(SCHEMAS, "manifest.%s.1.10.0.json" % kind), encoding="utf-8") as f:
        schema = json.load(f)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    document = yaml.safe_load(text)
    jsonschema.Draft7Validator(schema).validate(document)
    return document, text


def manifest_set(folder):
    """The three manifests of a folder, validated: {kind: (data, text)}."""
    found = {}
    for name in sorted(os.listdir(folder)):
        stem = name[:-len(".yaml")]
        part = stem[len("POS.PrinterDriver"):].lstrip(".") or "version"
        found[KINDS[part]] = validate(os.path.join(folder, name), KINDS[part])
    return found


def check_release_manifests(test, dist, for_shipping):
    found = manifest_set(os.path.join(dist, "winget"))
    test.assertEqual(sorted(found), ["defaultLocale", "installer", "version"])
    installers = found["installer"][0]["Installers"]
    for installer in installers:
        name = installer["InstallerUrl"].rsplit("/", 1)[1]
        with open(os.path.join(dist, name), "rb") as f:
            test.assertEqual(installer["InstallerSha256"], hashlib.sha256(f.read()).hexdigest().upper())
    marked = [kind for kind, (_, text) in found.items() if "NOT FOR SHIPPING" in text]
    if for_shipping:
        test.assertEqual(marked, [])
    else:
        test.assertEqual(sorted(marked), ["defaultLocale", "installer", "version"])
        test.assertTrue(found["defaultLocale"][0]["ShortDescription"].startswith("NOT FOR SHIPPING"))
    return found
