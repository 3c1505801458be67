// What a person would check on the machine after an installation: the
// install folder, the spooler's drivers, printers and ports, the driver store.
#pragma once

#include <string>

std::string MachineReport();
