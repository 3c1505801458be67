#!/usr/bin/python3
"""Turns a driver delivery into a release: checks the delivery, builds the
programs with it, signs them when a certificate is given and writes dist/.

    release.py [--build DIR] [--dist DIR] [--jobs N] [DELIVERY]

Settings (environment): QEL_USB_VENDOR_ID (four hex digits, default C0DE),
QEL_SIGN_PKCS12 + QEL_SIGN_PASSWORD or QEL_SIGN_CERT + QEL_SIGN_KEY (see
sign.py), QEL_TIMESTAMP_URL, QEL_RELEASE_URL (where the files are published,
for the winget manifests), QEL_CATALOG_CAFILE (roots the catalog's signer must
lead to), SOURCE_DATE_EPOCH (default: the commit's time).

Without a delivery the build carries the stand-ins, and every output says
so: its name ends in "-not-for-shipping", dist/NOT-FOR-SHIPPING.txt says
why, and the manifests say it in their text. Stand-ins are never signed.
"""

import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import delivery  # noqa: E402
import sign  # noqa: E402
import winget  # noqa: E402

SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
SUFFIX = "-not-for-shipping"
MSI_NAME = "pos-printer-driver.msi"


class ReleaseError(Exception):
    pass


def say(text):
    print(text, flush=True)


def commit_time(source):
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if epoch:
        if not epoch.isdigit():
            raise ReleaseError("SOURCE_DATE_EPOCH must be seconds since 1970, not %s" % epoch)
        return epoch
    result = subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"], capture_output=True, text=True)
    if result.returncode != 0 or not result.stdout.strip().isdigit():
        raise ReleaseError("no commit time: this is no git checkout; set SOURCE_DATE_EPOCH")
    return result.stdout.strip()


def run_logged(command, log, what, env=None):
    with open(log, "a") as out:
        out.write("$ %s\n" % " ".join(command))
        out.flush()
        result = subprocess.run(command, stdout=out, stderr=subprocess.STDOUT, env=env)
    if result.returncode != 0:
        with open(log) as f:
            tail = [line for line in f.read().splitlines() if re.search(r"error|Error|failed", line)][-20:]
        raise ReleaseError("%s failed; the end of its errors:\n%s\nits whole log is %s" % (what, "\n".join(tail), log))


def build(source, build_dir, delivery_dir, vendor, epoch, signing, jobs):
    # A build folder of a checkout that moved cannot be used (CMake refuses
    # its cache); it starts afresh, as ./run's build folders do.
    cache = os.path.join(build_dir, "CMakeCache.txt")
    if os.path.isfile(cache):
        with open(cache, errors="replace") as f:
            made_for = re.search(r"^CMAKE_HOME_DIRECTORY:INTERNAL=(.*)$", f.read(), re.MULTILINE)
        if made_for and os.path.realpath(made_for.group(1)) != os.path.realpath(source):
            say("%s was made for %s; starting it afresh" % (build_dir, made_for.group(1)))
            shutil.rmtree(build_dir)
    # The signed uninstallers depend on the builds only: a certificate given
    # now signs them again.
    shutil.rmtree(os.path.join(build_dir, "package", "signed"), ignore_errors=True)
    os.makedirs(build_dir, exist_ok=True)
    log = build_dir + ".log"
    open(log, "w").close()
    python = sys.executable or "/usr/bin/python3"
    sign_command = "%s;%s" % (python, os.path.join(HERE, "sign.py")) if signing else ""
    configure = [
        "cmake", "-S", source, "-B", build_dir, "-G", "Unix Makefiles",
        "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
        # The host preset's settings: the host part builds only the tools.
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1", "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1",
        "-DQEL_DRIVER_DELIVERY=%s" % (delivery_dir or ""),
        "-DQEL_USB_VENDOR_ID=%s" % vendor,
        "-DQEL_SOURCE_DATE_EPOCH=%s" % epoch,
        "-DQEL_PAYLOAD_SIGN_COMMAND=%s" % sign_command,
    ]
    say("building the release in %s (log %s)" % (build_dir, log))
    env = dict(os.environ, SOURCE_DATE_EPOCH=epoch)
    run_logged(configure, log, "configuring the release build", env)
    run_logged(["cmake", "--build", build_dir, "-j", str(jobs), "--target", "windows_build_setup"], log,
               "building the release", env)
    # ---- the MSI -----------------------------------------------------------
    # The MSI is built by its own target where the tree has one, after
    # setup.exe: it packs the same (signed) uninstallers. release() copies it
    # in when <build>/windows/msi/pos-printer-driver.msi exists.
    help_text = subprocess.run(["cmake", "--build", build_dir, "--target", "help"], capture_output=True,
                               text=True).stdout
    msi_targets = sorted(set(re.findall(r"^\.\.\. (msi)$", help_text, re.MULTILINE)))
    if msi_targets:
        run_logged(["cmake", "--build", build_dir, "-j", str(jobs), "--target"] + msi_targets, log,
                   "building the MSI", env)


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def msi_product_code(path):
    result = subprocess.run(["msiinfo", "export", path, "Property"], capture_output=True, text=True)
    if result.returncode != 0:
        raise ReleaseError("msiinfo cannot read the Property table of %s: %s" % (path, result.stderr.strip()))
    for line in result.stdout.splitlines():
        name, _, value = line.partition("\t")
        if name == "ProductCode":
            return value.strip()
    raise ReleaseError("%s has no ProductCode" % path)


def release(args):
    source = SOURCE
    delivery_dir = os.path.abspath(args.delivery) if args.delivery else None
    not_for_shipping = delivery_dir is None
    signing = sign.configured()
    vendor = os.environ.get("QEL_USB_VENDOR_ID", "" if delivery_dir else "C0DE")
    if not vendor:
        raise ReleaseError("set QEL_USB_VENDOR_ID to the USB vendor ID of the printers (four hex digits): a "
                           "release of a delivery is not built for the stand-ins' vendor C0DE by default")
    if not re.fullmatch(r"[0-9A-Fa-f]{4}", vendor):
        raise ReleaseError("QEL_USB_VENDOR_ID must be four hexadecimal digits, not %s" % vendor)
    if not_for_shipping and signing:
        raise ReleaseError("refusing to sign a build with the stand-in driver files: name the driver's delivery "
                           "(./run release DELIVERY) or unset the QEL_SIGN_* settings")
    if signing:
        # The settings are tried before the build.
        try:
            with tempfile.TemporaryDirectory() as folder:
                sign.certificate_arguments(folder)
        except sign.SigningError as error:
            raise ReleaseError(str(error))
    epoch = commit_time(source)
    version = ".".join(str(part) for part in delivery.package_version(source))

    if delivery_dir:
        say("checking the delivery %s" % delivery_dir)
        notes = delivery.Problems()
        problems = delivery.check(delivery_dir, source, os.environ.get("QEL_CATALOG_CAFILE") or None, notes)
        seen = set()
        for where, fact in notes.items:
            model_fact = fact.split("] ", 1)[-1]
            if model_fact not in seen:
                seen.add(model_fact)
                say("note: %s: %s" % (where, model_fact))
        if problems:
            raise ReleaseError("the delivery does not agree with what the programs rely on:\n" +
                               "\n".join(problems.lines()))
    else:
        say("no delivery given: building with the stand-in driver files; the outputs are NOT FOR SHIPPING")
        # The stand-ins have no catalog to check, but the package's INF goes
        # into every release.
        problems = delivery.Problems()
        delivery.check_inf(os.path.join(source, "package", delivery.INF), source, problems, delivery.Problems())
        if problems:
            raise ReleaseError("the package's INF does not agree with what the programs rely on:\n" +
                               "\n".join(problems.lines()))

    build_dir = os.path.abspath(args.build)
    build(source, build_dir, delivery_dir, vendor, epoch, signing, args.jobs)

    dist = os.path.abspath(args.dist)
    if os.path.isdir(dist):
        shutil.rmtree(dist)
    os.makedirs(dist)
    suffix = SUFFIX if not_for_shipping else ""
    # The signing time of a signature without a time stamp.
    os.environ["SOURCE_DATE_EPOCH"] = epoch

    setup_name = "setup%s.exe" % suffix
    built_setup = os.path.join(build_dir, "windows", "setup", "bin", "setup.exe")
    if signing:
        say("signing %s" % setup_name)
        sign.sign(built_setup, os.path.join(dist, setup_name))
    else:
        shutil.copyfile(built_setup, os.path.join(dist, setup_name))

    # ---- the MSI: copied in (and signed) when the build made one ----------
    msi = None
    built_msi = os.path.join(build_dir, "windows", "msi", MSI_NAME)
    if os.path.isfile(built_msi):
        msi_name = MSI_NAME.replace(".msi", "%s.msi" % suffix)
        if signing:
            say("signing %s" % msi_name)
            sign.sign(built_msi, os.path.join(dist, msi_name))
        else:
            shutil.copyfile(built_msi, os.path.join(dist, msi_name))
        msi = {"name": msi_name, "sha256": sha256(os.path.join(dist, msi_name)),
               "product_code": msi_product_code(os.path.join(dist, msi_name))}
    else:
        say("no MSI: this tree builds none (%s)" % built_msi)

    if not_for_shipping:
        with open(os.path.join(dist, "NOT-FOR-SHIPPING.txt"), "w", newline="\r\n") as f:
            f.write("NOT FOR SHIPPING\n\n"
                    "This release was built without the driver's delivery: setup%s.exe\n"
                    "carries stand-in driver files (qelrend6.dll, qelrend6ui.dll, qelwizard.exe,\n"
                    "qelrend6.dat, qelrend6.cat) that install no working driver, and it accepts\n"
                    "printers of the USB vendor ID %s only. A release to ship is built with\n"
                    "./run release DELIVERY_FOLDER (README, \"Building a release\").\n"
                    % (SUFFIX, vendor.upper()))

    winget.write(os.path.join(dist, "winget"), version,
                 {"name": setup_name, "sha256": sha256(os.path.join(dist, setup_name))}, msi,
                 os.environ.get("QEL_RELEASE_URL") or None, not_for_shipping)

    entries = []
    for root, _, files in os.walk(dist):
        for name in files:
            path = os.path.join(root, name)
            entries.append((os.path.relpath(path, dist).replace(os.sep, "/"), sha256(path)))
    with open(os.path.join(dist, "SHA256SUMS"), "w", newline="\n") as f:
        for name, digest in sorted(entries):
            f.write("%s  %s\n" % (digest, name))
    say("dist/ written%s:" % (" (NOT FOR SHIPPING: stand-in driver files)" if not_for_shipping else ""))
    shown = os.path.relpath(dist) if not os.path.relpath(dist).startswith("..") else dist
    for name, _ in sorted(entries + [("SHA256SUMS", None)]):
        say("  %s/%s" % (shown, name))


def main():
    parser = argparse.ArgumentParser(description="Builds, checks and signs a release into dist/.")
    parser.add_argument("delivery", nargs="?", help="the driver's delivery folder (default: the stand-ins)")
    parser.add_argument("--build", default=os.path.join(SOURCE, "build", "release"), help="build folder")
    parser.add_argument("--dist", default=os.path.join(SOURCE, "dist"), help="output folder")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    args = parser.parse_args()
    try:
        release(args)
    except (ReleaseError, sign.SigningError) as error:
        print("release: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
