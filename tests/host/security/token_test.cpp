// The access token of a process as advapi32 hands it out: the account and
// its name, the elevation, and the sizes a caller must ask for.
#include <string>

#include "platform/host/security/security.h"
#include "tests/support/fresh_machine.h"

namespace {

class Token : public qeltest::FreshMachine {};

TEST_F(Token, TheUserSidNamesItsAccountAndTooSmallBuffersSayWhatTheyNeed) {
    HANDLE token = NULL;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD size = 0;
    // Asks for the size first: with no buffer the call fails but fills size.
    EXPECT_FALSE(GetTokenInformation(token, TokenUser, NULL, 0, &size));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // The SID lies behind the structure in the same buffer, so more than sizeof(TOKEN_USER) is
    // needed.
    ASSERT_GT(size, DWORD(sizeof(TOKEN_USER)));
    std::string buffer(size, '\0');
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, &buffer[0], size, &size));
    // Points into buffer, which must therefore outlive the lookups below.
    PSID sid = reinterpret_cast<TOKEN_USER*>(&buffer[0])->User.Sid;

    WCHAR name[8];
    WCHAR domain[2];
    DWORD nameLength = 8;
    DWORD domainLength = 2;
    SID_NAME_USE use;
    EXPECT_FALSE(LookupAccountSidW(NULL, sid, name, &nameLength, domain, &domainLength, &use));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // On failure both lengths count the terminator: 5 for "User" and 6 for "QELPC". On success
    // they do not, hence the 4 below.
    EXPECT_EQ(nameLength, 5u);
    EXPECT_EQ(domainLength, 6u);
    WCHAR wideDomain[6];
    // The failed call left the needed sizes in both lengths, and they fit these buffers.
    ASSERT_TRUE(LookupAccountSidW(NULL, sid, name, &nameLength, wideDomain, &domainLength, &use));
    EXPECT_EQ(std::u16string(name), u"User");
    EXPECT_EQ(std::u16string(wideDomain), u"QELPC");
    EXPECT_EQ(nameLength, 4u);
    EXPECT_EQ(use, SidTypeUser);

    TOKEN_ELEVATION elevation = {};
    // Two bytes are too few for this fixed-size structure, which gives ERROR_BAD_LENGTH instead of
    // ERROR_INSUFFICIENT_BUFFER.
    EXPECT_FALSE(GetTokenInformation(token, TokenElevation, &elevation, 2, &size));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_LENGTH));
    ASSERT_TRUE(GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size));
    EXPECT_EQ(elevation.TokenIsElevated, 1u);
    EXPECT_TRUE(CloseHandle(token));
    EXPECT_FALSE(GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

}  // namespace
