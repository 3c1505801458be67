// A fresh machine per test, elevated unless the test says otherwise
// (MakeMachine(false)), and the bytes of a registry string.
#pragma once

#include <string>
#include <vector>

#include "platform/host/core/machine.h"
#include "platform/host/registry/registry.h"
#include "tests/support/fresh_machine.h"

class RegistryMachine : public qeltest::FreshMachine {
protected:
    static std::vector<uint8_t> Bytes(const std::u16string& text) {
        std::vector<uint8_t> bytes;
        for (char16_t c : text) {
            bytes.push_back(uint8_t(c));
            bytes.push_back(uint8_t(c >> 8));
        }
        return bytes;
    }
};
