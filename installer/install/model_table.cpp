/*
 * Looks a description up in a fixed table of models; the row found then tells whether a language
 * monitor is needed and how the printer is named.
 */
#include "installer/install/model_table.h"

#include "common/bounded_format.h"
#include "common/text_search.h"

namespace {

const BYTE kLanguageMonitorFlag = 0x10;
// The longest candidate, "POS TR-A1UN", takes 11 characters and a terminator.
const SIZE_T kCandidateCapacity = 100;

}  // namespace

// New rows go before the closing one, because the search stops at the first row without a Model.
const SupportedModel kSupportedModels[] = {
    {TEXT("POS"), TEXT("TR-A1T"), {0x02, 0xAD, 0x04}},
    {TEXT("POS"), TEXT("TR-A2"), {0x02, 0xAD, 0x04}},
    {TEXT("POS"), TEXT("TR-A3"), {0x02, 0xAD, 0x04}},
    {TEXT("POS"), TEXT("HV-3"), {0x02, 0xAD, 0x04}},
    {TEXT("POS"), TEXT("TR-A5"), {0x02, 0xAD, 0x04}},
    {TEXT("POS"), TEXT("TR-A5+"), {0x02, 0xAD, 0x04}},
    {TEXT("POS"), TEXT("LN-R3"), {0x02, 0xAD, 0x04}},
    {TEXT("POS"), TEXT("SD-m02"), {0x02, 0xAD, 0x04}},
    {TEXT("POS"), TEXT("SD-m03"), {0x02, 0xAD, 0x04}},
    {TEXT("POS"), TEXT("SD-mC3"), {0x02, 0xAD, 0x04}},
    {TEXT("POS"), TEXT("TR-A1UN"), {0x02, 0xAD, 0x04}},
    {TEXT("POS"), TEXT("HW-2"), {0x02, 0xAD, 0x04}},
    {TEXT("POS"), TEXT("HM-3"), {0x02, 0xAD, 0x04}},
    {TEXT("POS"), TEXT("R3zB"), {0x02, 0xAD, 0x04}},
    {NULL, NULL, {0, 0, 0}},
};

const SupportedModel* FindSupportedModel(LPCWSTR description) {
    WCHAR joined[kCandidateCapacity];
    WCHAR spaced[kCandidateCapacity];
    for (const SupportedModel* row = kSupportedModels; row->Model; ++row) {
        FormatToBuffer(joined, kCandidateCapacity, TEXT("%ws%ws"), row->Manufacturer, row->Model);
        FormatToBuffer(spaced, kCandidateCapacity, TEXT("%ws %ws"), row->Manufacturer, row->Model);
        if (SameText(description, joined) || SameText(description, spaced)) return row;
    }
    return NULL;
}

// Every listed row has 0x04 as its third byte, and 0x04 & 0x10 is 0, so this is false for all of
// them. The row is read unchecked: a NULL from the lookup must be handled first.
BOOL ModelNeedsMonitor(const SupportedModel* model) { return (model->Attributes[2] & kLanguageMonitorFlag) != 0; }

// Spelled like the lookup's spaced candidate, as in "POS HV-3".
void FormatModelName(const SupportedModel* model, LPWSTR name, SIZE_T capacity) {
    FormatToBuffer(name, capacity, TEXT("%ws %ws"), model->Manufacturer, model->Model);
}
