// Finding a text inside another, exactly and case-sensitively, as every name
// test of the programs compares.
#pragma once

#include "platform/win32.h"

// The first place in text where part begins, or NULL.
LPCWSTR FindText(LPCWSTR text, LPCWSTR part);
