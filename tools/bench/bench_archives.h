// The benchmark's archives, made the same way on every run: one shaped like
// the payload and ones of many small entries.
#pragma once

#include <string>

namespace bench {

// 24 entries (5 folders, 19 deflated files of mixed sizes), about 23.7 MB
// that deflate to about 8.5 MB.
std::string MakePayloadArchive();

// count entries: folders of 100 entries each (the folder entry, then its
// files), files of 64 to 4,096 bytes.
std::string MakeSmallEntriesArchive(int count);

}  // namespace bench
