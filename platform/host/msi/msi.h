// The session of a custom action on the simulated machine: Windows Installer
// loads the action's DLL into its own process and calls its entry with a
// session handle. Tests make the session, call the entry in their process as
// msiexec would, and read what the action told the installation.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

namespace sim::control {

struct InstallerMessage {
    INSTALLMESSAGE Type;
    std::u16string Text;  // the template with its fields put in
};

// A session of a deferred action: CustomActionData is its one property.
MSIHANDLE OpenDeferredSession(const std::u16string& customActionData);
std::vector<InstallerMessage> SessionMessages(MSIHANDLE session);
// Whether the action asked for a restart at the end (MSIRUNMODE_REBOOTATEND).
bool SessionRestartsAtEnd(MSIHANDLE session);
// Records the action left open.
int OpenRecords();
void CloseSession(MSIHANDLE session);

}  // namespace sim::control
