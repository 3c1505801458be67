// The printer models the one-click installer knows.
#pragma once

#include "platform/win32.h"

struct SupportedModel {
    LPCWSTR Manufacturer;
    LPCWSTR Model;
    BYTE Attributes[3];
};

// The model table, closed by a row whose Model is absent.
extern const SupportedModel kSupportedModels[];

// The first row whose "%ws%ws" or "%ws %ws" of manufacturer and model equals
// the description exactly, or NULL.
const SupportedModel* FindSupportedModel(LPCWSTR description);

// True when the model needs the language monitor (bit 0x10 of its third
// attribute byte).
BOOL ModelNeedsMonitor(const SupportedModel* model);

// The printer and printer driver name of a row: "%ws %ws" of manufacturer
// and model, in a buffer of 260 characters.
void FormatModelName(const SupportedModel* model, LPWSTR name, SIZE_T capacity);
