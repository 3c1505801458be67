// The process heap and the debugger output.
#include <sys/wait.h>

#include <cstring>

#include "machine_fixture.h"

namespace testing_processes {
namespace {

using Heap = OnMachine;
using DebugOutput = OnMachine;

TEST_F(Heap, ZeroedAllocationIsZero) {
    // The second round matters: the first leaves 0x5A in its block, so memory that is handed out
    // again must be cleared again.
    for (int round = 0; round < 2; ++round) {
        auto* bytes = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 4096));
        ASSERT_NE(bytes, nullptr);
        for (int i = 0; i < 4096; ++i) ASSERT_EQ(bytes[i], 0) << i;
        std::memset(bytes, 0x5A, 4096);
        EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, bytes));
    }
    // Freeing a null pointer counts as success.
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, NULL));
}

TEST_F(Heap, InjectedFaultFailsAllocationWithoutTouchingTheLastError) {
    // With these arguments the first allocation passes, the second fails and the third passes
    // again.
    sim::control::InjectFault("HeapAlloc", ERROR_NOT_ENOUGH_MEMORY, 1, "", 1);
    void* first = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 16);
    SetLastError(0xdeadbeef);
    void* second = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 16);
    // HeapAlloc reports failure by its null result alone, so the marker must survive even though
    // the fault carries an error code.
    EXPECT_EQ(GetLastError(), 0xdeadbeefu);
    void* third = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 16);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    HeapFree(GetProcessHeap(), 0, first);
    HeapFree(GetProcessHeap(), 0, third);

    // LocalAlloc, unlike HeapAlloc, does set the last error when it fails. The single fault is
    // used up by the first call, so the next one succeeds.
    sim::control::InjectFault("LocalAlloc", ERROR_NOT_ENOUGH_MEMORY, 1);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(LocalAlloc(LPTR, 16), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    HLOCAL local = LocalAlloc(LPTR, 16);
    ASSERT_NE(local, nullptr);
    // LPTR asks for zeroed memory; the last of the 16 bytes stands for the block.
    EXPECT_EQ(static_cast<unsigned char*>(local)[15], 0);
    // LocalFree returns null on success and the handle itself on failure.
    EXPECT_EQ(LocalFree(local), nullptr);
}

TEST_F(DebugOutput, EveryWriteIsCapturedOnItsOwn) {
    OutputDebugStringW(u"Remove file:C:\\x.dll, 1, errcode:0.");
    OutputDebugStringW(u"\n");
    OutputDebugStringW(u"打印机 \"POS\"");

    auto writes = sim::control::DebugWrites();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].text, u"Remove file:C:\\x.dll, 1, errcode:0.");
    EXPECT_EQ(writes[1].text, u"\n");
    EXPECT_EQ(writes[2].text, u"打印机 \"POS\"");
    for (const auto& write : writes) EXPECT_EQ(write.pid, getpid());
    std::vector<std::u16string> lines = {u"Remove file:C:\\x.dll, 1, errcode:0.", u"打印机 \"POS\""};
    // Lines are made by joining writes and cutting at newlines: three writes give two lines, the
    // bare newline only ends the first, and the last text counts although no newline follows it.
    EXPECT_EQ(sim::control::DebugLines(), lines);
}

TEST_F(DebugOutput, WritesOfSeveralProcessesStayWhole) {
    constexpr int kProcesses = 4, kWrites = 100;
    const std::u16string text(300, u'x');
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t child = fork();
        if (child == 0) {
            for (int i = 0; i < kWrites; ++i) OutputDebugStringW((text + u"\n").c_str());
            // _exit skips the exit handlers and buffered output that the child inherited from the
            // test program.
            _exit(0);
        }
        children.push_back(child);
    }
    // All children are reaped before the log is read, so the full 4 * 100 = 400 writes must be
    // there.
    for (pid_t child : children) waitpid(child, nullptr, 0);

    auto writes = sim::control::DebugWrites();
    ASSERT_EQ(writes.size(), size_t(kProcesses * kWrites));
    for (pid_t child : children) EXPECT_EQ(sim::control::DebugLines(child).size(), size_t(kWrites));
    // A write mixed with another process's would give a line that differs from the 300 characters.
    for (const auto& line : sim::control::DebugLines()) EXPECT_EQ(line, text);
}

}  // namespace
}  // namespace testing_processes
