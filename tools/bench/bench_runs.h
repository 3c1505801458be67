// The runs that the benchmark times, one per process: each returns the exit
// code, 0 when every entry came out whole.
#pragma once

namespace bench {

int RunReader(const char* archivePath, const char* folder);
int RunReaderReadOnly(const char* archivePath);
int RunZlibWrite(const char* archivePath, const char* folder);
int RunZlibPieces(const char* archivePath, const char* folder);
int RunZlibMemory(const char* archivePath);
// Prints "<seconds> <peak KiB>" of the command, which gets no stdout.
int RunMeasured(char** command);

}  // namespace bench
