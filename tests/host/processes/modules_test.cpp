// Module paths and handles, run-time lookup and the processor of the system.
#include <cstring>

#include "machine_fixture.h"
#include "platform/host/resources/resources.h"

namespace testing_processes {
namespace {

using Modules = OnMachine;

TEST_F(Modules, ModuleFileNameIsCutToTheBuffer) {
    const DWORD length = DWORD(kSelfImage.size());
    // The result is the path's length when path and terminator fit, and otherwise the buffer size.
    // With size 5 the buffer gets "C:\U" and a terminator, and the result is 5. A size equal to
    // the path's length is already too small, because the terminator takes the place of the last
    // character.
    struct Case {
        DWORD size;
        DWORD result;
        DWORD copied;  // characters before the terminator
        bool tooSmall;
    } const cases[] = {
        {MAX_PATH, length, length, false},
        {length + 1, length, length, false},
        {length, length, length - 1, true},
        {5, 5, 4, true},
        {1, 1, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // One element more than the largest size tried, so buffer[c.size] exists in every case and
        // can show that nothing was written past the given size.
        WCHAR buffer[MAX_PATH + 1];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        SetLastError(0xdeadbeef);
        EXPECT_EQ(GetModuleFileNameW(NULL, buffer, c.size), c.result);
        // Building the string from the bare buffer stops at the terminator, so this also checks
        // that a cut path is terminated.
        EXPECT_EQ(std::u16string(buffer), kSelfImage.substr(0, c.copied));
        EXPECT_EQ(buffer[c.size], u'#');
        if (c.tooSmall) {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
        }
    }
    WCHAR untouched = u'#';
    SetLastError(0xdeadbeef);
    // With no room at all not even a terminator may be written, and the result is 0.
    EXPECT_EQ(GetModuleFileNameW(NULL, &untouched, 0), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(untouched, u'#');
}

TEST_F(Modules, ModuleHandlesOfTheProgramAndOfKernel32) {
    EXPECT_EQ(GetModuleHandleW(NULL), sim::resources::ProgramModule());
    HMODULE kernel = GetModuleHandleW(u"kernel32.dll");
    ASSERT_NE(kernel, nullptr);
    // The module is found without its extension, in any case and by its full path, each time with
    // the same handle.
    EXPECT_EQ(GetModuleHandleW(u"KERNEL32"), kernel);
    EXPECT_EQ(GetModuleHandleW(u"C:\\Windows\\System32\\Kernel32.dll"), kernel);
    const std::u16string kernelPath = u"C:\\Windows\\System32\\KERNEL32.DLL";
    WCHAR path[MAX_PATH];
    // The path comes back in the system's own spelling, whichever spelling the handle was asked
    // for with.
    EXPECT_EQ(GetModuleFileNameW(kernel, path, MAX_PATH), DWORD(kernelPath.size()));
    EXPECT_EQ(std::u16string(path), kernelPath);
    EXPECT_EQ(GetModuleFileNameW(sim::resources::ProgramModule(), path, MAX_PATH), DWORD(kSelfImage.size()));
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GetModuleHandleW(u"nosuch.dll"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
}

typedef BOOL(WINAPI* IsWow64Process2Function)(HANDLE, USHORT*, USHORT*);

// Looked up anew on each call, so a change to the machine's settings shows at once. The cast goes
// through void* because the function's signature differs from that of FARPROC.
IsWow64Process2Function LookUpIsWow64Process2() {
    return reinterpret_cast<IsWow64Process2Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(u"kernel32.dll"), "IsWow64Process2")));
}

TEST_F(Modules, IsWow64Process2IsThereUnlessTheMachineLacksIt) {
    EXPECT_NE(LookUpIsWow64Process2(), nullptr);
    SetLastError(0xdeadbeef);
    // A name that kernel32 doesn't export, to show that the lookup above doesn't succeed for just
    // anything.
    EXPECT_EQ(GetProcAddress(GetModuleHandleW(u"kernel32.dll"), "IsWow64Process3"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));

    sim::control::SetIsWow64Process2Present(false);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(LookUpIsWow64Process2(), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
}

// A program built for x86 runs under WOW64 on any other processor and sees
// an x86 system; a build of the machine's own processor (a stand-in image
// without a PE header counts as one) does not.
TEST_F(Modules, ProcessorOfTheSystemAndOfTheProgram) {
    // The second column is what an x86 build is told about its own process. Only on an Intel x86
    // machine is it UNKNOWN, because there the program isn't emulated.
    struct Case {
        WORD architecture;
        USHORT x86ProcessMachine;
        USHORT nativeMachine;
    } const cases[] = {
        {PROCESSOR_ARCHITECTURE_INTEL, IMAGE_FILE_MACHINE_UNKNOWN, IMAGE_FILE_MACHINE_I386},
        {PROCESSOR_ARCHITECTURE_ARM, IMAGE_FILE_MACHINE_I386, IMAGE_FILE_MACHINE_ARM},
        {PROCESSOR_ARCHITECTURE_AMD64, IMAGE_FILE_MACHINE_I386, IMAGE_FILE_MACHINE_AMD64},
        {PROCESSOR_ARCHITECTURE_ARM64, IMAGE_FILE_MACHINE_I386, IMAGE_FILE_MACHINE_ARM64},
        {PROCESSOR_ARCHITECTURE_IA64, IMAGE_FILE_MACHINE_I386, IMAGE_FILE_MACHINE_IA64},
    };
    for (const auto& c : cases) {
        for (bool x86Build : {true, false}) {
            SCOPED_TRACE(std::to_string(c.architecture) + (x86Build ? " x86 build" : " native build"));
            sim::WithState("system", [&](sim::json& doc) { doc["processorArchitecture"] = c.architecture; });
            // The process takes its build from the image at its path, so the image is written
            // before RunAsProgram puts this process on the machine again.
            sim::control::WriteFileBytes(kSelfImage, x86Build
                                                         ? sim::control::ImageBytesFor(IMAGE_FILE_MACHINE_I386, "x86")
                                                         : std::string("MZ stand-in"));
            RunAsProgram(kSelfImage);
            // Neither start value is one of the expected results, so an output left unwritten
            // fails the checks.
            USHORT processMachine = 0xFFFF, nativeMachine = 0xFFFF;
            EXPECT_TRUE(LookUpIsWow64Process2()(GetCurrentProcess(), &processMachine, &nativeMachine));
            // On AMD64, for example, the x86 build gets I386 and AMD64, while the native build
            // gets UNKNOWN and AMD64.
            EXPECT_EQ(processMachine, x86Build ? c.x86ProcessMachine : USHORT(IMAGE_FILE_MACHINE_UNKNOWN));
            EXPECT_EQ(nativeMachine, c.nativeMachine);
            SYSTEM_INFO native, own;
            // Filled with ones so that a field the call leaves alone can't pass for a real value.
            std::memset(&native, 0xFF, sizeof native);
            GetNativeSystemInfo(&native);
            GetSystemInfo(&own);
            EXPECT_EQ(native.wProcessorArchitecture, c.architecture);
            // GetSystemInfo shows an x86 build the x86 system it believes in; GetNativeSystemInfo
            // tells both builds the real processor.
            EXPECT_EQ(own.wProcessorArchitecture, x86Build ? PROCESSOR_ARCHITECTURE_INTEL : c.architecture);
            EXPECT_EQ(native.dwPageSize, 4096u);
            EXPECT_GT(native.dwNumberOfProcessors, 0u);
        }
    }
}

}  // namespace
}  // namespace testing_processes
