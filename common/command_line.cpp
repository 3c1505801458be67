#include "common/command_line.h"

namespace {

bool IsBlank(WCHAR c) { return c == TEXT(' ') || c == TEXT('\t'); }

}  // namespace

LPWSTR SkipProgramName(LPWSTR commandLine) {
    LPWSTR p = commandLine;
    if (*p == TEXT('"')) {
        // A quoted name ends at the next quote; blanks inside belong to it.
        ++p;
        while (*p != 0 && *p != TEXT('"')) ++p;
        if (*p == TEXT('"')) ++p;
    } else {
        while (*p != 0 && !IsBlank(*p)) ++p;
    }
    while (IsBlank(*p)) ++p;
    return p;
}
