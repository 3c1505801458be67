"""The driver's MSI under Wine's Windows Installer, one group per processor
width, each step on the same machine as a deployment engine would run them:

  msi-x64, msi-x86  without a printer the installation's custom action fails
                    (the one-click installer needs the driver store, which
                    Wine lacks) and the installation rolls back, leaving
                    nothing; with a printer plugged in "msiexec /i /qn"
                    installs files, driver and printer with the MSI's entry
                    among installed apps and no second one; a later version's
                    MSI (built for the test) upgrades it; the earlier one is
                    then refused; the removal ("qelremove.exe /quiet", which
                    hands over to msiexec, on x64; "msiexec /x" on x86) fails
                    as every removal under Wine fails (the driver deletion
                    answers 87), and Windows Installer rolls it back.
"""

import os
import subprocess

from scenarios import (ENGLISH, PRINTER, SUCCESS_CODES, Group, apps_entry, check, check_equal, plug_printer,
                       run_for_exit_code)

UNINSTALL_KEY = r"HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall"
REGISTRATION_KEY = r"HKLM\SOFTWARE\POS Printer Driver for Windows"
PAYLOAD_FILES = 19
DEPLOYMENT_LOG = r"C:\ProgramData\POS Printer Driver for Windows\Logs\POS Printer Driver for Windows.log"


def properties(msi):
    """The Property table of a package, read with msitools."""
    table = subprocess.run(["msiinfo", "export", msi, "Property"], check=True, stdout=subprocess.PIPE,
                           text=True).stdout
    return dict(line.rstrip("\r").split("\t", 1) for line in table.splitlines()[3:] if "\t" in line)


def place(prefix, source, target):
    with open(source, "rb") as package, open(prefix.unix_path(target), "wb") as copy:
        copy.write(package.read())
    return target


def msiexec(prefix, context, group, step, arguments):
    """msiexec with a verbose log of its own, as a deployment engine runs it:
    its whole exit code and the log's text."""
    log_path = r"C:\users\Public\%s.log" % step
    code = run_for_exit_code(prefix, r'"C:\windows\system32\msiexec.exe" %s /qn /l*v "%s"' % (arguments, log_path),
                             group.bits)
    text = ""
    if os.path.exists(prefix.unix_path(log_path)):
        with open(prefix.unix_path(log_path), "rb") as log_file:
            data = log_file.read()
        with open(os.path.join(context.artifacts, "%s-%s.log" % (group.name, step)), "wb") as kept:
            kept.write(data)
        # Windows Installer writes its log in UTF-16 or in the ANSI code page.
        text = data.decode("utf-16") if data[:2] == b"\xff\xfe" else data.decode("utf-8", "replace")
    return code, text


def registered(prefix, key):
    """Whether a key is there in either registry view."""
    return any(prefix.wine(["reg", "query", key, view]) == 0 for view in ("/reg:64", "/reg:32"))


def product_entry(prefix, code):
    return registered(prefix, UNINSTALL_KEY + "\\" + code)


def check_nothing_left(prefix, group, codes, what):
    folder = prefix.unix_path(group.install_folder)
    left = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    check(not left, "%s left files in the install folder: %r" % (what, left))
    check(not any(product_entry(prefix, code) for code in codes), "%s left the MSI's entry" % what)
    check(not registered(prefix, REGISTRATION_KEY), "%s left the MSI's registration" % what)
    check(apps_entry(prefix, group.bits) is None, "%s left setup's entry among installed apps" % what)
    check(not [p for p in prefix.spooler(group.bits)["printers"] if p["printer"] == PRINTER],
          "%s left the printer" % what)


def check_installed(prefix, group, code, other_codes, what):
    files = []
    for root, _, names in os.walk(prefix.unix_path(group.install_folder)):
        files += [os.path.relpath(os.path.join(root, name), prefix.unix_path(group.install_folder)) for name in names]
    # The payload tree, and the native build as setup places it in the root.
    check_equal(len(files), PAYLOAD_FILES + 2, "files in the install folder after %s (%r)" % (what, sorted(files)))
    native = prefix.unix_path(group.install_folder + "\\" + group.architecture_folder + "\\qelremove.exe")
    for name in ("qelremove.exe", "qelclick.exe"):
        with open(prefix.unix_path(group.install_folder + "\\" + name), "rb") as copy, open(native, "rb") as build:
            check(copy.read() == build.read(), "%s is not the %s build" % (name, group.architecture_folder))
    spooler = prefix.spooler(group.bits)
    check([d for d in spooler["drivers"] if d["driver"] == PRINTER], "no printer driver %s after %s" % (PRINTER, what))
    printers = [p for p in spooler["printers"] if p["printer"] == PRINTER]
    check_equal(len(printers), 1, "printers named %s after %s" % (PRINTER, what))
    check(product_entry(prefix, code), "no entry of the MSI %s after %s" % (code, what))
    for other in other_codes:
        check(not product_entry(prefix, other), "the entry of %s stays after %s" % (other, what))
    check(apps_entry(prefix, group.bits) is None, "a second entry among installed apps after %s" % what)


def msi_group(group):
    def scenario(prefix, context, log):
        facts = {}
        package = place(prefix, context.msi, r"C:\users\Public\pos-printer-driver.msi")
        later = place(prefix, context.msi_later, r"C:\users\Public\pos-printer-driver-later.msi")
        ours_properties, theirs_properties = properties(context.msi), properties(context.msi_later)
        ours, theirs = ours_properties["ProductCode"], theirs_properties["ProductCode"]

        # A custom action that fails: without a printer the one-click
        # installer ends with 1603 under Wine.
        code, text = msiexec(prefix, context, group, "install-failed", '/i "%s"' % package)
        facts["msiexec /i without a printer"] = code
        check_equal(code, 1603, "exit code of msiexec /i without a printer")
        check("One-click installation\tfailed\t1603" in text, "the MSI log lacks the installer's failed line")
        check("qelmsica RollbackDriver" in text, "the MSI log shows no rollback action")
        check_nothing_left(prefix, group, (ours,), "the failed installation")
        log("msiexec /i without a printer ended with 1603, rolled back, left nothing")

        plug_printer(prefix, context.vendor)
        code, text = msiexec(prefix, context, group, "install", '/i "%s"' % package)
        facts["msiexec /i"] = code
        check(code in SUCCESS_CODES, "msiexec /i ended with %d" % code)
        check("One-click installation\t" in text, "the MSI log lacks the installer's lines")
        check_installed(prefix, group, ours, (), "the installation")
        log("msiexec /i ended with %d: files, driver and printer in place, the MSI's entry and no other" % code)

        code, text = msiexec(prefix, context, group, "upgrade", '/i "%s"' % later)
        facts["msiexec /i of the later version"] = code
        check(code in SUCCESS_CODES, "the upgrade ended with %d" % code)
        check_installed(prefix, group, theirs, (ours,), "the upgrade")
        log("the MSI of %s replaced that of %s (exit code %d)" %
            (theirs_properties["ProductVersion"], ours_properties["ProductVersion"], code))

        code, text = msiexec(prefix, context, group, "downgrade", '/i "%s"' % package)
        facts["msiexec /i of the earlier version"] = code
        # Windows Installer ends a launch condition that fails with 1603, and
        # logs its message; Wine's logs neither the condition nor the message.
        check_equal(code, 1603, "exit code of the earlier version's msiexec /i")
        message = "A newer version of POS Printer Driver for Windows is already installed" in text
        facts["the refusal's message in the MSI log"] = message
        check_installed(prefix, group, theirs, (ours,), "the refused downgrade")
        log("the earlier MSI was refused with 1603 (its message %s the MSI log)" % ("in" if message else "not in"))

        if group.bits == "x64":
            # The package's own uninstaller hands over to msiexec.
            command = '"%s\\qelremove.exe" /quiet' % group.install_folder
            code = run_for_exit_code(prefix, command, group.bits)
            facts["qelremove.exe /quiet"] = code
            with open(prefix.unix_path(DEPLOYMENT_LOG), "rb") as log_file:
                handed = [line for line in log_file.read().decode("utf-8-sig").split("\r\n")
                          if "\tHand the removal over to Windows Installer\tended\t%d\t" % code in line]
            check(handed and handed[-1].endswith("\t" + theirs), "the uninstaller logged no handover to msiexec")
            how = "qelremove.exe /quiet (handed over to msiexec)"
        else:
            code, text = msiexec(prefix, context, group, "remove", "/x %s" % theirs)
            facts["msiexec /x"] = code
            how = "msiexec /x"
        printers = [p for p in prefix.spooler(group.bits)["printers"] if p["printer"] == PRINTER]
        if code == 0:
            check_nothing_left(prefix, group, (ours, theirs), how)
            log("%s removed everything" % how)
        else:
            # Wine's spooler refuses to delete the driver (87): the removal
            # fails, and Windows Installer rolls its part back.
            check_equal(code, 1603, "exit code of %s" % how)
            check(not printers, "the failed removal kept the printer")
            check(os.path.isfile(prefix.unix_path(group.install_folder + "\\qelpack.inf")),
                  "the rolled back removal took the package's files")
            check(registered(prefix, REGISTRATION_KEY), "the rolled back removal took the MSI's registration")
            # Windows Installer's rollback keeps the product registered;
            # Wine's runs UnpublishProduct as part of it, so its entry goes.
            entry = product_entry(prefix, theirs)
            facts["the MSI's entry after the rolled back removal"] = entry
            log("%s ended with 1603 (the driver deletion fails under Wine): printer gone, files and registration "
                "rolled back, the MSI's entry %s" % (how, "kept" if entry else "gone (Wine unpublishes the product)"))
        return facts
    return scenario


MSI_X64 = Group("msi-x64", "x64", "en_US.UTF-8", ENGLISH)
MSI_X86 = Group("msi-x86", "x86", "en_US.UTF-8", ENGLISH)
MSI_GROUPS = {group.name: (group, msi_group(group)) for group in (MSI_X64, MSI_X86)}
