#!/usr/bin/python3
"""Signs one file (a PE program or an MSI) with osslsigncode, SHA-256.

    sign.py IN OUT

The certificate comes from the environment:
  QEL_SIGN_PKCS12     a PKCS#12 file with the key and its certificates, its
                      password in QEL_SIGN_PASSWORD (may be empty);
  QEL_SIGN_CERT, QEL_SIGN_KEY
                      or a PEM certificate (chain) and a PEM key, the key's
                      password, if any, in QEL_SIGN_PASSWORD.
QEL_TIMESTAMP_URL names an RFC 3161 time-stamp server. Without one the
signing time is SOURCE_DATE_EPOCH (the commit's time), so that signing the
same file twice gives the same bytes. QEL_RELEASE_URL, when set, goes into
the signature as the program's address.
"""

import os
import subprocess
import sys
import tempfile

DESCRIPTION = "POS Printer Driver for Windows"


class SigningError(Exception):
    pass


def configured():
    return bool(os.environ.get("QEL_SIGN_PKCS12") or os.environ.get("QEL_SIGN_CERT") or os.environ.get("QEL_SIGN_KEY"))


def certificate_arguments(folder):
    pkcs12 = os.environ.get("QEL_SIGN_PKCS12")
    cert = os.environ.get("QEL_SIGN_CERT")
    key = os.environ.get("QEL_SIGN_KEY")
    password = os.environ.get("QEL_SIGN_PASSWORD")
    if pkcs12 and (cert or key):
        raise SigningError("set either QEL_SIGN_PKCS12 or QEL_SIGN_CERT and QEL_SIGN_KEY, not both")
    if pkcs12:
        arguments = ["-pkcs12", pkcs12]
    elif cert and key:
        arguments = ["-certs", cert, "-key", key]
    else:
        raise SigningError("QEL_SIGN_CERT and QEL_SIGN_KEY go together")
    for path in arguments[1::2]:
        if not os.path.isfile(path):
            raise SigningError("%s does not exist" % path)
    if password is not None:
        # A file, so that the password shows in no process list.
        password_file = os.path.join(folder, "password")
        with open(os.open(password_file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
            f.write(password)
        arguments += ["-readpass", password_file]
    return arguments


def sign(source, target):
    timestamp_url = os.environ.get("QEL_TIMESTAMP_URL")
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    with tempfile.TemporaryDirectory() as folder:
        command = ["osslsigncode", "sign", "-h", "sha256", "-n", DESCRIPTION] + certificate_arguments(folder)
        if os.environ.get("QEL_RELEASE_URL"):
            command += ["-i", os.environ["QEL_RELEASE_URL"]]
        if timestamp_url:
            command += ["-ts", timestamp_url]
        elif epoch:
            command += ["-time", epoch]
        partial = target + ".partial"
        if os.path.exists(partial):
            os.remove(partial)
        command += ["-in", source, "-out", partial]
        result = subprocess.run(command, capture_output=True, text=True)
        if result.returncode != 0 or not os.path.isfile(partial):
            if os.path.exists(partial):
                os.remove(partial)
            raise SigningError("osslsigncode could not sign %s: %s" % (source, (result.stdout + result.stderr).strip()))
        os.replace(partial, target)


def main():
    if len(sys.argv) != 3:
        print("usage: sign.py IN OUT", file=sys.stderr)
        return 2
    try:
        sign(sys.argv[1], sys.argv[2])
    except SigningError as error:
        print("sign.py: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
