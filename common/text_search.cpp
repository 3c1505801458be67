#include "common/text_search.h"

LPCWSTR FindText(LPCWSTR text, LPCWSTR part) {
    if (!text) return NULL;
    int partLength = lstrlenW(part);
    for (; *text; ++text) {
        int i = 0;
        while (i < partLength && text[i] == part[i]) ++i;
        if (i == partLength) return text;
    }
    return NULL;
}

BOOL SameText(LPCWSTR first, LPCWSTR second) {
    if (!first || !second) return first == second;
    while (*first && *first == *second) {
        ++first;
        ++second;
    }
    return *first == *second;
}
