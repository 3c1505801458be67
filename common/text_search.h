// Finding a text inside another, and telling two texts equal, exactly and
// case-sensitively, as every name test of the programs compares.
#pragma once

#include "platform/win32.h"

// The first place in text where part begins, or NULL.
LPCWSTR FindText(LPCWSTR text, LPCWSTR part);

// True when both texts hold the same characters, unit by unit. Unlike
// lstrcmpW, which compares by the user's locale, no character is ignored or
// folded with another. NULL equals only NULL.
BOOL SameText(LPCWSTR first, LPCWSTR second);
