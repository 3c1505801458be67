// A fresh simulated machine per test, with this test program running on it.
#pragma once

#include "platform/host/files/files.h"
#include "platform/host/core/machine.h"
#include "platform/host/processes/processes.h"
#include "tests/support/fresh_machine.h"

namespace deployment_test {

class OnMachine : public qeltest::FreshMachine {
protected:
    void SetUp() override {
        FreshMachine::SetUp();
        RunAsProgram(qeltest::kDownloads + u"\\tests.exe");
    }
};

}  // namespace deployment_test
