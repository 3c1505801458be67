// What a central record says about its entry: a safe relative name, Windows
// attributes and the three file times.
#include "setup/archive/zip_reader.h"

#define HOST_FAT 0
#define HOST_MACINTOSH 7
#define HOST_NTFS 11
#define HOST_VFAT 14

#define UNIX_DIRECTORY_BIT 0x40000000u
#define UNIX_OWNER_WRITE_BIT 0x00800000u

#define EXTENDED_TIMESTAMP_ID 0x5455

// 1970-01-01 and 1980-01-01, 00:00 UTC, as FILETIME.
#define FILETIME_UNIX_EPOCH 116444736000000000ull
#define FILETIME_DOS_EPOCH 119600064000000000ull

static BOOL IsSeparator(WCHAR c) { return c == '\\' || c == '/'; }

static void DropUnits(LPWSTR text, int count) {
    int i = 0;
    for (; text[i + count]; ++i) text[i] = text[i + count];
    text[i] = 0;
}

// The index of the first occurrence of a four-unit pattern, or -1.
static int FindPattern(LPCWSTR text, LPCWSTR pattern) {
    for (int i = 0; text[i]; ++i) {
        int k = 0;
        while (k < 4 && text[i + k] == pattern[k]) ++k;
        if (k == 4) return i;
    }
    return -1;
}

void SanitizeEntryName(LPWSTR name) {
    static const WCHAR* const kParentSteps[] = {TEXT("\\..\\"), TEXT("\\../"), TEXT("/../"), TEXT("/..\\")};
    for (;;) {
        if (name[0] && name[1] == ':') {
            DropUnits(name, 2);
            continue;
        }
        if (IsSeparator(name[0])) {
            DropUnits(name, 1);
            continue;
        }
        if (name[0] == '.' && name[1] == '.' && IsSeparator(name[2])) {
            DropUnits(name, 3);
            continue;
        }
        BOOL dropped = FALSE;
        for (int p = 0; p < 4 && !dropped; ++p) {
            int at = FindPattern(name, kParentSteps[p]);
            if (at >= 0) {
                DropUnits(name, at + 4);
                dropped = TRUE;
            }
        }
        if (!dropped) return;
    }
}

DWORD MapEntryAttributes(const CentralRecord* record) {
    BYTE host = (BYTE)(record->versionMadeBy >> 8);
    DWORD external = record->externalAttributes;
    if (host == HOST_FAT || host == HOST_MACINTOSH || host == HOST_NTFS || host == HOST_VFAT) {
        return external & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE);
    }
    DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
    if (external & UNIX_DIRECTORY_BIT) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (!(external & UNIX_OWNER_WRITE_BIT)) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}

static FILETIME FileTimeOf(ULONGLONG value) {
    FILETIME time;
    time.dwLowDateTime = (DWORD)value;
    time.dwHighDateTime = (DWORD)(value >> 32);
    return time;
}

// Only times whose four bytes lie inside the block are taken: a block whose
// flags announce more times than it holds would otherwise take the bytes of
// the next block, or of nothing, for a time.
static void ParseExtendedTimestamp(const BYTE* data, DWORD available, ZipEntry* entry) {
    if (available < 1) return;
    BYTE flags = data[0];
    FILETIME* slots[3] = {&entry->modificationTime, &entry->accessTime, &entry->creationTime};
    DWORD offset = 1;
    for (int bit = 0; bit < 3; ++bit) {
        if (!(flags & (1 << bit))) continue;
        if (offset + 4 > available) return;
        LONGLONG seconds = (LONG)GetDword(data + offset);
        *slots[bit] = FileTimeOf((ULONGLONG)(seconds * 10000000 + (LONGLONG)FILETIME_UNIX_EPOCH));
        offset += 4;
    }
}

void FillEntryTimes(const CentralRecord* record, const BYTE* localExtra, DWORD localExtraLength, ZipEntry* entry) {
    FILETIME local;
    FILETIME utc;
    // A date the system rejects (a zero date, month 13) stands for the
    // earliest time a DOS date can hold.
    if (!DosDateTimeToFileTime(record->dosDate, record->dosTime, &local) || !LocalFileTimeToFileTime(&local, &utc))
        utc = FileTimeOf(FILETIME_DOS_EPOCH);
    entry->accessTime = utc;
    entry->creationTime = utc;
    entry->modificationTime = utc;

    if (localExtraLength < 5) return;
    DWORD position = 0;
    while (position + 4 < localExtraLength) {
        WORD id = GetWord(localExtra + position);
        WORD size = GetWord(localExtra + position + 2);
        if (id == EXTENDED_TIMESTAMP_ID) {
            DWORD inField = localExtraLength - position - 4;
            ParseExtendedTimestamp(localExtra + position + 4, size < inField ? size : inField, entry);
            return;
        }
        position += 4 + (DWORD)size;
    }
}
