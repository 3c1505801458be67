// FormatMessageW gives the system's text of an error code, as the log
// quotes it.
#include <string>

#include "machine_fixture.h"

namespace {

using SystemMessages = testing_processes::OnMachine;

// Asks FormatMessageW for system texts and checks the text, the length and the errors. Both tests
// share these flags; ignoring inserts lets them pass no argument list.
const DWORD kFlags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;

TEST_F(SystemMessages, AKnownCodeGivesItsTextWithTheLineEnd) {
    WCHAR text[256];
    DWORD length = FormatMessageW(kFlags, nullptr, ERROR_SUCCESS_REBOOT_REQUIRED, 0, text, 256, nullptr);
    EXPECT_EQ(
        sim::Str(text),
        u"The requested operation is successful. Changes will not be effective until the system is rebooted.\r\n");
    // The length counts the line end but not the terminating null.
    EXPECT_EQ(length, DWORD(sim::Str(text).size()));
}

TEST_F(SystemMessages, FailuresSayWhy) {
    // Too short for the message, while the big buffer rules out size as the cause of the later
    // failures.
    WCHAR text[8];
    EXPECT_EQ(FormatMessageW(kFlags, nullptr, ERROR_ACCESS_DENIED, 0, text, 8, nullptr), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    WCHAR big[256];
    EXPECT_EQ(FormatMessageW(kFlags, nullptr, 4242, 0, big, 256, nullptr), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MR_MID_NOT_FOUND));
    EXPECT_EQ(FormatMessageW(kFlags, nullptr, ERROR_ACCESS_DENIED, 0x0407, big, 256, nullptr), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_LANG_NOT_FOUND));
}

}  // namespace
