// The Windows builds that the PE checks read: where each module lies and
// what it is built for.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "pe_reader.h"

namespace petest {

const unsigned kGuiSubsystem = 2;

struct Processor {
    const char* arch;
    unsigned machine;
};

const Processor kProcessors[] = {
    {"x86", 0x14C},
    {"x64", 0x8664},
    {"arm", 0x1C4},
    {"arm64", 0xAA64},
};

struct Module {
    std::string arch;
    std::string file;
    unsigned machine;
    bool dll;

    std::string Path() const { return std::string(QEL_PE_BUILDS_DIR) + "/" + arch + "/bin/" + file; }
};

inline std::vector<Module> FreestandingModules() {
    std::vector<Module> modules;
    for (const Processor& processor : kProcessors) {
        modules.push_back({processor.arch, "qelclick.exe", processor.machine, false});
        modules.push_back({processor.arch, "qelwizard.exe", processor.machine, false});
        modules.push_back({processor.arch, "qelrend6.dll", processor.machine, true});
        modules.push_back({processor.arch, "qelrend6ui.dll", processor.machine, true});
    }
    return modules;
}

inline bool Exists(const std::string& path) { return std::ifstream(path).good(); }

// DLLs of a C or C++ runtime, or of the GCC runtime, none of which the
// programs may need.
inline bool IsRuntimeDll(const std::string& name) {
    const std::string lower = Lower(name);
    for (const char* prefix : {"msvcr", "msvcp", "ucrtbase", "api-ms-win-crt-", "vcruntime", "libgcc", "libstdc++",
                               "libwinpthread", "zlib"}) {
        if (StartsWith(lower, prefix)) return true;
    }
    return false;
}

// setup.exe read back, for the tests of its image and of its resources.
class SetupImage : public testing::Test {
protected:
    void SetUp() override {
        if (!QEL_PE_WINDOWS_BUILT) GTEST_SKIP() << "the host build was configured with QEL_BUILD_WINDOWS off";
        ASSERT_TRUE(Exists(QEL_PE_SETUP_EXE)) << QEL_PE_SETUP_EXE << " was not built";
        facts = ReadPe(QEL_PE_SETUP_EXE);
    }
    PeFacts facts;
};

}  // namespace petest
