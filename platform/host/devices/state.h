// Internals shared by the device files: the state document and device nodes.
#pragma once

#include "platform/host/devices/devices.h"
#include "platform/host/core/machine.h"

namespace sim::devices {

// The root of the device tree; each USB printer's node follows it.
constexpr DEVINST kRootDevInst = 1;

// The devices document, created empty on first use.
json& State(StateLock& lock);
// Carries out the plugs and unplugs that are due by now.
void Settle(json& doc);
DEVINST DevInstOf(const UsbDevice& device);

}  // namespace sim::devices
