// What a person would check on the machine after an installation: the USB
// printers connected, the spooler service, the install folder, the
// spooler's drivers, printers and ports, the driver store. Also the
// programs of this build that run on the machine.
#pragma once

#include <string>

#include "platform/host/core/machine.h"

// The state as a JSON object, and the same as the lines the demo prints.
sim::json MachineState();
std::string MachineReport();
std::string MachineReport(const sim::json& state);

// Registers this build's setup, qelclick and qelwizard images with their
// host programs, so that the machine runs them.
void RegisterDemoPrograms();
// setup.exe of this build, as a Windows image.
std::string SetupImageBytes();
// The USB vendor of the supported printers, as this build was made.
std::u16string SupportedVendor();
