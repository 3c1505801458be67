// The conformance tests' child process on the simulated machine: the host
// entry hands over the command line tail, "child" and the words behind it.
#include "tests/external/conformance/conformance.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR tail, int) {
    const WCHAR kChild[] = TEXT("child ");
    for (int i = 0; kChild[i]; ++i) {
        if (tail[i] != kChild[i]) return 0xbad;
    }
    return int(conformance::ChildMain(tail + 6));
}
