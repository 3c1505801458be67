// The spooler's and Plug and Play's tests: a fresh machine per test (x64,
// elevated, spooler running unless the test says otherwise), with helpers
// for driver files, the driver package of the product and the spooler
// service.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/host/devices/devices.h"
#include "platform/host/files/files.h"
#include "platform/host/core/machine.h"
#include "platform/host/registry/registry.h"
#include "platform/host/services/services.h"
#include "platform/host/spooler/spooler.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/other_vendor.h"

class SpoolerMachine : public qeltest::FreshMachine {
protected:
    static constexpr const char16_t* kDriverDirectory = u"C:\\Windows\\System32\\spool\\drivers\\x64";
    static constexpr const char16_t* kPackageFolder = u"C:\\Program Files (x86)\\POS Printer Driver for Windows";
    static constexpr const char16_t* kPackageInf =
        u"C:\\Program Files (x86)\\POS Printer Driver for Windows\\qelpack.inf";

    static void PutFile(const std::u16string& path, const std::string& bytes = "MZ stand-in") {
        sim::control::WriteFileBytes(path, bytes);
    }
    static bool Exists(const std::u16string& path) { return sim::control::FileExists(path); }

    // Driver files staged in the driver directory, as a program stages them.
    static void StageDriverFiles(const std::vector<std::u16string>& names) {
        for (const auto& name : names)
            PutFile(std::u16string(kDriverDirectory) + u"\\" + name, "bytes of " + sim::Utf8(name));
    }

    // The product's driver package as setup unpacks it: the INF of the
    // source tree and stand-ins for the files it names.
    static void UnpackDriverPackage() {
        std::string inf = qeltest::SourceFile("package/qelpack.inf");
        ASSERT_FALSE(inf.empty());
        std::u16string root = kPackageFolder;
        PutFile(kPackageInf, inf);
        PutFile(root + u"\\qelrend6.cat", "catalog");
        PutFile(root + u"\\dat\\qelrend6.dat", "model data");
        for (const char16_t* arch : {u"i386", u"amd64", u"arm64", u"arm"}) {
            PutFile(root + u"\\" + arch + u"\\qelrend6.dll", "render " + sim::Utf8(arch));
            PutFile(root + u"\\" + arch + u"\\qelrend6ui.dll", "config " + sim::Utf8(arch));
        }
    }

    static void StopSpooler() { sim::control::SetServiceState(u"Spooler", SERVICE_STOPPED); }
    // Stops and starts the spooler as a restart by a program does, so that
    // its start count goes up.
    static void RestartSpooler() {
        StopSpooler();
        sim::control::SetServiceState(u"Spooler", SERVICE_START_PENDING);
        sim::AdvanceMs(sim::control::kDefaultStartLatencyMs);
        ASSERT_TRUE(sim::services::IsRunning(u"Spooler"));
    }
};
