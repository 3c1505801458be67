// The install modules run in this test process on a machine with the package
// unpacked in the install folder, as qelclick started from there sees it.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

#include "installer/shell/program_state.h"
#include "platform/host/files/files.h"
#include "platform/host/services/services.h"
#include "platform/host/spooler/spooler.h"
#include "tests/support/program_machine.h"

namespace qeltest {

class InstallModules : public UnpackedPackage {
protected:
    void Furnish() override {
        UnpackedPackage::Furnish();
        std::copy(kInstallFolder.begin(), kInstallFolder.end(), InstallFolder);
        InstallFolder[kInstallFolder.size()] = 0;
        sim::control::SetServiceLatency(u"Spooler", 300, 500);
    }

    // Trace lines this test process wrote.
    static std::vector<std::u16string> Traces() { return TraceOf(getpid()); }
    static std::u16string Source(const std::u16string& name) { return kInstallFolder + u"\\amd64\\" + name; }
};

}  // namespace qeltest
