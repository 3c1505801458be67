"""The PE facts the release needs: a module's processor and kind, and its
Authenticode hash (the hash a catalog or a signature lists for it)."""

import hashlib
import struct

MACHINES = {"i386": 0x014C, "amd64": 0x8664, "arm": 0x01C4, "arm64": 0xAA64}
NAMES = {0x014C: "x86 (i386)", 0x8664: "x64 (amd64)", 0x01C4: "ARM (Thumb-2)", 0xAA64: "ARM64"}
IMAGE_FILE_DLL = 0x2000
CERTIFICATE_DIRECTORY = 4


class NotPe(Exception):
    pass


class Image:
    pass


def machine_name(machine):
    return NAMES.get(machine, "machine 0x%04X" % machine)


def read(data):
    if len(data) < 0x40 or data[:2] != b"MZ":
        raise NotPe("no MZ header")
    pe_offset = struct.unpack_from("<I", data, 0x3C)[0]
    if pe_offset + 24 > len(data) or data[pe_offset:pe_offset + 4] != b"PE\0\0":
        raise NotPe("no PE signature")
    image = Image()
    image.machine, _, _, _, _, optional_size, characteristics = struct.unpack_from("<HHIIIHH", data, pe_offset + 4)
    image.is_dll = bool(characteristics & IMAGE_FILE_DLL)
    optional = pe_offset + 24
    if optional + optional_size > len(data) or optional_size < 2:
        raise NotPe("the optional header is cut off")
    magic = struct.unpack_from("<H", data, optional)[0]
    if magic == 0x10B:
        directories = optional + 96
    elif magic == 0x20B:
        directories = optional + 112
    else:
        raise NotPe("unknown optional header magic 0x%X" % magic)
    count = struct.unpack_from("<I", data, directories - 4)[0]
    image.checksum_offset = optional + 64
    image.certificate_entry = directories + 8 * CERTIFICATE_DIRECTORY
    if count <= CERTIFICATE_DIRECTORY or image.certificate_entry + 8 > optional + optional_size:
        raise NotPe("no certificate table entry among the data directories")
    image.certificate_offset, image.certificate_size = struct.unpack_from("<II", data, image.certificate_entry)
    return image


def authenticode_digest(data, algorithm="sha256"):
    """The Authenticode hash: the whole file without its checksum field, its
    certificate table entry and the certificate table (the signatures)."""
    image = read(data)
    end = len(data)
    if image.certificate_size:
        if image.certificate_offset + image.certificate_size > len(data):
            raise NotPe("the certificate table lies past the end of the file")
        end = image.certificate_offset
    digest = hashlib.new(algorithm)
    digest.update(data[:image.checksum_offset])
    digest.update(data[image.checksum_offset + 4:image.certificate_entry])
    digest.update(data[image.certificate_entry + 8:end])
    if image.certificate_size:
        digest.update(data[image.certificate_offset + image.certificate_size:])
    return digest.digest()



def resource(data, type_name, identifier):
    """The bytes of a resource of a named type and a numbered identifier
    (its first language), as the loader finds them."""
    pe_offset = struct.unpack_from("<I", data, 0x3C)[0]
    sections_count, optional_size = struct.unpack_from("<H", data, pe_offset + 6)[0], struct.unpack_from(
        "<H", data, pe_offset + 20)[0]
    optional = pe_offset + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    rsrc_rva, _ = struct.unpack_from("<II", data, directories + 8 * 2)
    sections = []
    table = optional + optional_size
    for i in range(sections_count):
        _, virtual_size, virtual_address, raw_size, raw_pointer = struct.unpack_from("<8sIIII", data, table + 40 * i)
        sections.append((virtual_address, max(virtual_size, raw_size), raw_pointer))

    def offset(rva):
        for address, size, pointer in sections:
            if address <= rva < address + size:
                return pointer + rva - address
        raise NotPe("RVA 0x%X lies in no section" % rva)

    base = offset(rsrc_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<HH", data, directory + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", data, directory + 16 + 8 * i)
            if name & 0x80000000:
                at = base + (name & 0x7FFFFFFF)
                length = struct.unpack_from("<H", data, at)[0]
                key = data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            else:
                key = name
            yield key, target

    def find(directory, key):
        for name, target in entries(directory):
            if name == key:
                return target
        raise NotPe("no resource %r" % (key,))

    by_type = find(base, type_name)
    by_id = find(base + (by_type & 0x7FFFFFFF), identifier)
    _, language = next(entries(base + (by_id & 0x7FFFFFFF)))
    data_rva, size = struct.unpack_from("<II", data, base + language)
    start = offset(data_rva)
    return data[start:start + size]
