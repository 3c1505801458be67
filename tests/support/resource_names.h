// The programs' resource numbers for tests, and the names under which the
// simulated machine reports them: a numbered resource is named by its
// decimal number, so RESOURCE_NAME(IDD_INSTALL) is the dialog name "106" of
// the log, of UserStep::OnDialog and of a fault's target.
#pragma once

#include "installer/resources/resource.h"
#include "setup/resources/resource.h"

#define RESOURCE_NAME(id) RESOURCE_NAME_TEXT(id)
#define RESOURCE_NAME_TEXT(id) #id
