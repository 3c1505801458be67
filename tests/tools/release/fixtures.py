"""What the release tests make for themselves: a throwaway code-signing
certificate and key (openssl), a driver delivery from the stand-ins of a
build, and its catalog signed with that key. Nothing here comes from a real
delivery."""

import datetime
import hashlib
import os
import shutil
import subprocess
import sys

SOURCE = os.environ.get("QEL_SOURCE_DIR") or os.path.normpath(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tools", "release"))

import catalog  # noqa: E402
import delivery  # noqa: E402
import pe  # noqa: E402

from asn1crypto import cms, core, x509  # noqa: E402

# Build folder of each processor's stand-ins, by payload folder.
BUILD_FOLDERS = {"i386": "x86", "amd64": "x64", "arm": "arm", "arm64": "arm64"}


def windows_builds():
    """The Windows build tree whose stand-ins the deliveries are made of."""
    folder = os.environ.get("QEL_WINDOWS_BUILDS")
    if not folder:
        raise SystemExit("QEL_WINDOWS_BUILDS names no Windows build tree")
    return folder


def make_certificate(folder, name="Test Code Signing"):
    """A self-signed code-signing certificate: (cert.pem, key.pem)."""
    os.makedirs(folder, exist_ok=True)
    cert = os.path.join(folder, "cert.pem")
    key = os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "30", "-subj", "/CN=" + name, "-addext", "extendedKeyUsage=codeSigning"],
                   check=True, capture_output=True)
    return cert, key


def make_delivery(folder, builds=None):
    """A delivery laid out as the package needs it, from the stand-ins of
    the Windows builds and the package's own INF; no catalog yet."""
    builds = builds or windows_builds()
    os.makedirs(folder)
    for arch_folder, build in BUILD_FOLDERS.items():
        os.makedirs(os.path.join(folder, arch_folder))
        for name in delivery.ARCH_FILES:
            shutil.copyfile(os.path.join(builds, build, "bin", name), os.path.join(folder, arch_folder, name))
    os.makedirs(os.path.join(folder, "dat"))
    shutil.copyfile(os.path.join(SOURCE, "package", "standins", "qelrend6.dat"),
                    os.path.join(folder, "dat", "qelrend6.dat"))
    shutil.copyfile(os.path.join(SOURCE, "package", "qelpack.inf"), os.path.join(folder, "qelpack.inf"))
    return folder


def catalog_members(folder, algorithm="sha256"):
    """(file name, digest, is PE) of the INF and every driver file."""
    members = []
    for relative in ["qelpack.inf", "dat/qelrend6.dat"]:
        path = os.path.join(folder, relative)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                members.append((os.path.basename(relative), hashlib.new(algorithm, f.read()).digest(), False))
    for arch_folder in BUILD_FOLDERS:
        for name in delivery.DRIVER_MODULES:
            path = os.path.join(folder, arch_folder, name)
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    members.append((name, pe.authenticode_digest(f.read(), algorithm), True))
    return members


def catalog_list(members, algorithm="sha256"):
    subjects = []
    for name, digest, is_pe in members:
        # What signtool and Inf2Cat write: for a PE an SpcPeImageData with
        # no flags and the obsolete file link, for a flat file the link.
        link = der("a2", der("80", "<<<Obsolete>>>".encode("utf-16-be")))
        value = der("30", b"\x03\x01\x00" + der("a0", link)) if is_pe else link
        indirect = catalog.IndirectData({
            "data": {"type": catalog.OID_PE_IMAGE_DATA if is_pe else catalog.OID_FLAT_DATA,
                     "value": core.Any.load(value)},
            "digest": {"algorithm": {"algorithm": algorithm}, "digest": digest},
        })
        name_value = catalog.NameValue({"tag": "File", "flags": 0x10010001,
                                        "value": (name + "\0").encode("utf-16-le")})
        subjects.append({
            "identifier": digest.hex().upper().encode("utf-16-le"),
            "attributes": [
                {"type": catalog.OID_NAME_VALUE, "values": [core.Any.load(name_value.dump())]},
                {"type": catalog.OID_INDIRECT_DATA, "values": [core.Any.load(indirect.dump())]},
            ],
        })
    ctl = catalog.CertificateTrustList({
        "subject_usage": [catalog.OID_CATALOG_LIST],
        "list_identifier": hashlib.md5(repr(members).encode()).digest(),
        "this_update": catalog.Time(name="utc_time", value=datetime.datetime(2024, 8, 29, tzinfo=datetime.timezone.utc)),
        "subject_algorithm": {"algorithm": "1.3.6.1.4.1.311.12.1.2"},
        "subjects": subjects,
    })
    # The catalog's own attributes, as Inf2Cat writes them: the operating
    # systems and hardware IDs, name-value pairs among the list's extensions.
    extensions = b""
    for tag, text in [("OS", "_v100_X64_RS1,_v100_ARM64_RS3"), ("HWID1", "usbprint\\printerpos8060eb")]:
        pair = catalog.NameValue({"tag": tag, "flags": 0x10010001, "value": (text + "\0").encode("utf-16-le")})
        extensions += der("30", core.ObjectIdentifier(catalog.OID_NAME_VALUE).dump() + der("04", pair.dump()))
    return catalog.CertificateTrustList.load(der("30", ctl.contents + der("a0", der("30", extensions))))


def sign_catalog(ctl, cert_pem, key_pem, digest="sha256"):
    """The catalog as Windows' tools write it: PKCS#7 signed data whose
    content is the list itself, signed with the given key."""
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import padding

    with open(cert_pem, "rb") as f:
        cert_der = x509.Certificate.load(pem_to_der(f.read()))
    with open(key_pem, "rb") as f:
        key = serialization.load_pem_private_key(f.read(), password=None)
    ctl_der = ctl.dump()
    content = core.Any.load(ctl_der)
    signed_attrs = cms.CMSAttributes([
        {"type": "content_type", "values": [catalog.OID_CTL]},
        {"type": "message_digest", "values": [hashlib.new(digest, content.contents).digest()]},
    ])
    to_sign = b"\x31" + signed_attrs.dump()[1:]
    signature = key.sign(to_sign, padding.PKCS1v15(), {"sha256": hashes.SHA256(), "sha1": hashes.SHA1()}[digest])
    signer = cms.SignerInfo({
        "version": "v1",
        "sid": cms.SignerIdentifier(name="issuer_and_serial_number", value={
            "issuer": cert_der.issuer, "serial_number": cert_der.serial_number}),
        "digest_algorithm": {"algorithm": digest},
        "signed_attrs": signed_attrs,
        "signature_algorithm": {"algorithm": "rsassa_pkcs1v15"},
        "signature": signature,
    })
    signed = catalog.SignedData({
        "version": 1,
        "digest_algorithms": [{"algorithm": digest}],
        "content_info": catalog.InnerContent.load(der("30", core.ObjectIdentifier(catalog.OID_CTL).dump() + der("a0", ctl_der))),
        "certificates": [cert_der],
        "signer_infos": [signer],
    })
    return catalog.Outer({"content_type": catalog.OID_SIGNED_DATA, "content": signed}).dump()


def write_catalog(folder, cert_pem, key_pem, members=None):
    members = catalog_members(folder) if members is None else members
    with open(os.path.join(folder, "qelrend6.cat"), "wb") as f:
        f.write(sign_catalog(catalog_list(members), cert_pem, key_pem))


def der(tag, contents):
    """A DER element of that tag (hexadecimal) around the contents."""
    n = len(contents)
    length = bytes([n]) if n < 0x80 else bytes([0x80 | ((n.bit_length() + 7) // 8)]) + n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes.fromhex(tag) + length + contents


def pem_to_der(data):
    import base64
    body = b"".join(line for line in data.splitlines() if line and not line.startswith(b"-----"))
    return base64.b64decode(body)


def python():
    return "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
