"""A reader of Windows catalog files (.cat): a PKCS#7 signed data whose
content is a certificate trust list (szOID_CTL) of catalog members, each with
the hash of one file (SPC_INDIRECT_DATA) and, mostly, its name (the "File"
name-value attribute). The ASN.1 definitions are also what the tests make
their catalogs with."""

import hashlib
import os
import subprocess
import tempfile

from asn1crypto import algos, cms, core, x509

OID_CTL = "1.3.6.1.4.1.311.10.1"
OID_CATALOG_LIST = "1.3.6.1.4.1.311.12.1.1"
OID_CATALOG_MEMBER = "1.3.6.1.4.1.311.12.1.2"
OID_INDIRECT_DATA = "1.3.6.1.4.1.311.2.1.4"
OID_PE_IMAGE_DATA = "1.3.6.1.4.1.311.2.1.15"
OID_FLAT_DATA = "1.3.6.1.4.1.311.2.1.25"
OID_NAME_VALUE = "1.3.6.1.4.1.311.12.2.1"
OID_SIGNED_DATA = "1.2.840.113549.1.7.2"


class NotACatalog(Exception):
    pass


class AnyValues(core.SetOf):
    _child_spec = core.Any


class CatalogAttribute(core.Sequence):
    _fields = [("type", core.ObjectIdentifier), ("values", AnyValues)]


class CatalogAttributes(core.SetOf):
    _child_spec = CatalogAttribute


class TrustedSubject(core.Sequence):
    _fields = [("identifier", core.OctetString), ("attributes", CatalogAttributes, {"optional": True})]


class TrustedSubjects(core.SequenceOf):
    _child_spec = TrustedSubject


class SubjectUsage(core.SequenceOf):
    _child_spec = core.ObjectIdentifier


class Time(core.Choice):
    _alternatives = [("utc_time", core.UTCTime), ("general_time", core.GeneralizedTime)]


class CertificateTrustList(core.Sequence):
    _fields = [
        ("version", core.Integer, {"optional": True}),
        ("subject_usage", SubjectUsage),
        ("list_identifier", core.OctetString, {"optional": True}),
        ("sequence_number", core.Integer, {"optional": True}),
        ("this_update", Time),
        ("next_update", Time, {"optional": True}),
        ("subject_algorithm", algos.DigestAlgorithm),
        ("subjects", TrustedSubjects, {"optional": True}),
        ("extensions", core.Any, {"explicit": 0, "optional": True}),
    ]


class IndirectDataType(core.Sequence):
    _fields = [("type", core.ObjectIdentifier), ("value", core.Any, {"optional": True})]


class DigestInfo(core.Sequence):
    _fields = [("algorithm", algos.DigestAlgorithm), ("digest", core.OctetString)]


class IndirectData(core.Sequence):
    _fields = [("data", IndirectDataType), ("digest", DigestInfo)]


class NameValue(core.Sequence):
    _fields = [("tag", core.BMPString), ("flags", core.Integer), ("value", core.OctetString)]


# PKCS#7 (as catalogs are): the content is the list itself, not an OCTET
# STRING around it as CMS has it; both are read.
class InnerContent(core.Sequence):
    _fields = [("content_type", core.ObjectIdentifier), ("content", core.Any, {"optional": True})]


class SignedData(core.Sequence):
    _fields = [
        ("version", core.Integer),
        ("digest_algorithms", cms.DigestAlgorithms),
        ("content_info", InnerContent),
        ("certificates", cms.CertificateSet, {"implicit": 0, "optional": True}),
        ("crls", cms.RevocationInfoChoices, {"implicit": 1, "optional": True}),
        ("signer_infos", cms.SignerInfos),
    ]


class Outer(core.Sequence):
    _fields = [("content_type", core.ObjectIdentifier), ("content", SignedData, {"explicit": 0})]


class Member:
    def __init__(self, algorithm, digest, is_pe_image, file_name):
        self.algorithm = algorithm
        self.digest = digest
        self.is_pe_image = is_pe_image
        self.file_name = file_name


class Catalog:
    pass


ALGORITHMS = {"sha1": "sha1", "sha256": "sha256", "sha384": "sha384", "sha512": "sha512"}


def read(data):
    try:
        outer = Outer.load(data, strict=True)
        if outer["content_type"].dotted != OID_SIGNED_DATA:
            raise NotACatalog("its content is %s, not signed data" % outer["content_type"].dotted)
        signed = outer["content"]
        inner = signed["content_info"]
        if inner["content_type"].dotted != OID_CTL:
            raise NotACatalog("its signed content is %s, not a certificate trust list" % inner["content_type"].dotted)
        # SEQUENCE { type, [0] { the list, or an OCTET STRING holding it } }
        raw = inner.dump()
        _, start, _ = element(raw, 0)
        _, type_start, type_length = element(raw, start)
        tag, wrapped, wrapped_length = element(raw, type_start + type_length)
        if tag != 0xA0:
            raise NotACatalog("it has no content")
        tag, content_start, content_length = element(raw, wrapped)
        if tag == 0x04:  # CMS: an OCTET STRING holding the list
            list_der = raw[content_start:content_start + content_length]
            signed_bytes = list_der
        elif tag == 0x30:
            list_der = raw[wrapped:content_start + content_length]
            signed_bytes = raw[content_start:content_start + content_length]
        else:
            raise NotACatalog("its content is neither a list nor an OCTET STRING")
        ctl = CertificateTrustList.load(list_der, strict=True)
        usages = [usage.dotted for usage in ctl["subject_usage"]]
        if OID_CATALOG_LIST not in usages:
            raise NotACatalog("its list is not a catalog list (usages %s)" % ", ".join(usages))
        members = []
        for subject in present(ctl["subjects"]):
            members.extend(read_member(subject))
        catalog = Catalog()
        catalog.signed = signed
        catalog.signed_bytes = signed_bytes
        catalog.members = members
        return catalog
    except (ValueError, TypeError, KeyError) as error:
        raise NotACatalog(str(error) or type(error).__name__)


def present(value):
    """The items of an optional list, none where it is absent (reading them
    as a whole would try to read the members' values too)."""
    return [] if isinstance(value, core.Void) else list(value)


def element(data, offset):
    """A DER element at offset: its tag byte, where its contents start and
    their length."""
    if offset + 2 > len(data):
        raise NotACatalog("it ends inside an element")
    tag = data[offset]
    length = data[offset + 1]
    start = offset + 2
    if length & 0x80:
        count = length & 0x7F
        if count == 0 or count > 4 or start + count > len(data):
            raise NotACatalog("an element has a length that DER does not allow")
        length = int.from_bytes(data[start:start + count], "big")
        start += count
    if start + length > len(data):
        raise NotACatalog("an element runs past the end")
    return tag, start, length


def read_member(subject):
    hashes = []
    file_name = None
    attributes = subject["attributes"]
    for attribute in present(attributes):
        kind = attribute["type"].dotted
        for raw in attribute["values"]:
            if kind == OID_INDIRECT_DATA:
                indirect = IndirectData.load(raw.dump())
                algorithm = indirect["digest"]["algorithm"]["algorithm"].native
                hashes.append((ALGORITHMS.get(algorithm, algorithm), indirect["digest"]["digest"].native,
                               indirect["data"]["type"].dotted == OID_PE_IMAGE_DATA))
            elif kind == OID_NAME_VALUE:
                pair = NameValue.load(raw.dump())
                if pair["tag"].native.rstrip("\0").lower() == "file":
                    file_name = pair["value"].native.decode("utf-16-le").rstrip("\0")
    return [Member(algorithm, digest, is_pe, file_name) for algorithm, digest, is_pe in hashes]


def signature_problems(catalog, ca_file=None):
    """What is wrong with the catalog's signature: no signer, a signer whose
    message digest or signature does not hold, or (with ca_file) a signer
    certificate that does not lead to those roots."""
    from cryptography import x509 as cx509
    from cryptography.exceptions import InvalidSignature
    from cryptography.hazmat.primitives import hashes
    from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa

    signed = catalog.signed
    problems = []
    signers = list(signed["signer_infos"])
    if not signers:
        return ["has no signer"]
    certificates = [c.chosen for c in present(signed["certificates"])]
    for signer in signers:
        sid = signer["sid"].chosen
        certificate = None
        for candidate in certificates:
            if not isinstance(candidate, x509.Certificate):
                continue
            if isinstance(sid, cms.IssuerAndSerialNumber):
                if (candidate.issuer == sid["issuer"] and candidate.serial_number == sid["serial_number"].native):
                    certificate = candidate
            elif candidate.key_identifier == sid.native:
                certificate = candidate
        if certificate is None:
            problems.append("names a signer whose certificate the catalog does not carry")
            continue
        algorithm = signer["digest_algorithm"]["algorithm"].native
        attributes = signer["signed_attrs"]
        if isinstance(attributes, core.Void):
            problems.append("has a signer without signed attributes")
            continue
        digest = None
        content_type = None
        for attribute in attributes:
            if attribute["type"].native == "message_digest":
                digest = attribute["values"][0].native
            elif attribute["type"].native == "content_type":
                content_type = attribute["values"][0].dotted
        if content_type != OID_CTL:
            problems.append("has a signer whose content type is %s, not the list's" % content_type)
        if digest != hashlib.new(ALGORITHMS.get(algorithm, algorithm), catalog.signed_bytes).digest():
            problems.append("does not cover the catalog's list: its message digest is not the list's hash")
            continue
        to_verify = b"\x31" + attributes.dump()[1:]
        key = cx509.load_der_x509_certificate(certificate.dump()).public_key()
        chosen_hash = {"sha1": hashes.SHA1(), "sha256": hashes.SHA256(), "sha384": hashes.SHA384(),
                       "sha512": hashes.SHA512()}.get(ALGORITHMS.get(algorithm, algorithm))
        if chosen_hash is None:
            problems.append("uses the digest %s, which is not read here" % algorithm)
            continue
        try:
            if isinstance(key, rsa.RSAPublicKey):
                key.verify(signer["signature"].native, to_verify, padding.PKCS1v15(), chosen_hash)
            elif isinstance(key, ec.EllipticCurvePublicKey):
                key.verify(signer["signature"].native, to_verify, ec.ECDSA(chosen_hash))
            else:
                problems.append("uses a key type that is not read here")
                continue
        except InvalidSignature:
            problems.append("does not verify with the signer's certificate (the catalog was changed after signing)")
            continue
        if ca_file:
            failure = chain_problem(certificate, certificates, ca_file)
            if failure:
                problems.append(failure)
    return problems


def chain_problem(certificate, certificates, ca_file):
    with tempfile.TemporaryDirectory() as folder:
        leaf = os.path.join(folder, "signer.pem")
        others = os.path.join(folder, "others.pem")
        with open(leaf, "wb") as f:
            f.write(pem(certificate.dump()))
        with open(others, "wb") as f:
            for other in certificates:
                if isinstance(other, x509.Certificate) and other.dump() != certificate.dump():
                    f.write(pem(other.dump()))
        command = ["openssl", "verify", "-CAfile", ca_file, "-purpose", "any"]
        if os.path.getsize(others):
            command += ["-untrusted", others]
        result = subprocess.run(command + [leaf], capture_output=True, text=True)
        if result.returncode != 0:
            return "is not made with a certificate that leads to the roots of %s: %s" % (
                ca_file, (result.stdout + result.stderr).strip().splitlines()[-1:])
    return None


def pem(der):
    import base64
    text = base64.encodebytes(der).decode().replace("\n", "")
    lines = [text[i:i + 64] for i in range(0, len(text), 64)]
    return ("-----BEGIN CERTIFICATE-----\n" + "\n".join(lines) + "\n-----END CERTIFICATE-----\n").encode()
