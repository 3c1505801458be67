// The scripted user's steps as a person writes them in a file, one step a
// line: what must be shown, then what the user does.
#pragma once

#include <string>
#include <vector>

#include "platform/host/windows/user_script.h"

// The steps of the text, or an empty list and the reason in *error
// ("line 3: ...").
std::vector<sim::control::UserStep> ParseUserSteps(const std::string& text, std::string* error);
